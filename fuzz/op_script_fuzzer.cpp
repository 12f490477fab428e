// Whole operation scripts: the parser takes any bytes; a script it accepts runs through
// the lifecycle on a fresh headless context.
#include <cstddef>
#include <cstdint>

#include "app/render/op_script.hpp"
#include "fuzz/fuzz_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > vornik::fuzz::kMaxInputBytes) {
        return -1;  // not added to the corpus
    }
    const vornik::render::ParseResult parsed =
        vornik::render::ParseScript(vornik::fuzz::InputText(data, size));
    if (!parsed.script) {
        vornik::fuzz::Check(parsed.error_line >= 1 && !parsed.error.empty());
        return 0;
    }
    vornik::fuzz::RunOnce(
        [&parsed](vornik::Context& ctx) { vornik::render::RunScript(ctx, *parsed.script); });
    return 0;
}
