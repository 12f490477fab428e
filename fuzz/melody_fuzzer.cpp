// Melody command strings, played on the virtual clock to the end: a background tune
// drains in the final key wait, as in the scene.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/command_string.hpp"
#include "melody/melody.hpp"
#include "runtime/lifecycle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vornik::fuzz::CommandInput> input = vornik::fuzz::SplitInput(data, size);
    if (!input) {
        return -1;
    }
    vornik::fuzz::RunOnce([&input](vornik::Context& ctx) {
        const vornik::StringValue command = vornik::fuzz::PrepareCommand(ctx, *input);
        vornik::PlayMelody(ctx, command);
        vornik::WaitForKey(ctx, 0);
    });
    return 0;
}
