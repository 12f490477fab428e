// Whole operation scripts: the parser takes any bytes; a script it accepts runs through
// the lifecycle on a fresh headless context.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_run.hpp"
#include "script/op_script.hpp"
#include "script/op_script_runner.hpp"

namespace {

// A first line "#key-at SECONDS" (a comment to the parser) presses the virtual key then, as
// the renderer's --key-at does.
vornik::HeadlessOptions KeyAt(std::string_view text) {
    constexpr std::string_view kPrefix = "#key-at ";
    vornik::HeadlessOptions options;
    if (text.starts_with(kPrefix)) {
        const std::string_view number = text.substr(kPrefix.size());
        double seconds = 0.0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(),
                                               seconds, std::chars_format::fixed);
        if (ec == std::errc{} && seconds >= 0.0) {
            options.key_at_seconds = seconds;
        }
    }
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > vornik::fuzz::kMaxInputBytes) {
        return -1;  // not added to the corpus
    }
    const std::string_view text = vornik::fuzz::InputText(data, size);
    const vornik::render::ParseResult parsed = vornik::render::ParseScript(text);
    if (!parsed.script) {
        vornik::fuzz::Check(parsed.error_line >= 1 && !parsed.error.empty());
        return 0;
    }
    vornik::fuzz::RunOnce(
        [&parsed](vornik::Context& ctx) { vornik::render::RunScript(ctx, *parsed.script); },
        KeyAt(text));
    return 0;
}
