// Turtle command strings, drawn in the 320 x 200 mode with the scene's glyphs at hand.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "commands/turtle.hpp"
#include "fuzz/command_string.hpp"
#include "tests/testing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<vornik::fuzz::CommandInput> input = vornik::fuzz::SplitInput(data, size);
    if (!input) {
        return -1;
    }
    vornik::fuzz::RunOnce([&input](vornik::Context& ctx) {
        vornik::testing::SelectGraphicsMode(ctx);
        const vornik::StringValue command = vornik::fuzz::PrepareCommand(ctx, *input);
        vornik::RunTurtle(ctx, command);
    });
    return 0;
}
