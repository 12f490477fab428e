#include "app/cli/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "strings/shown_text.hpp"

namespace vornik::cli {
namespace {

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

}  // namespace

std::optional<std::string> ParsedCommandLine::Value(std::string_view name) const {
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

ParsedCommandLine Parse(std::span<const OptionSpec> options, int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    bool operands_only = false;
    for (int i = 1; i < argc && parsed.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (operands_only || arg == kStandardStream || !arg.starts_with('-')) {
            parsed.error = "unexpected argument " + Quoted(arg);
            break;
        }
        if (arg == "--") {
            operands_only = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        if (arg == "-V" || arg == "--version") {
            parsed.version = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            parsed.error = "unrecognized option " + Quoted(arg);
            break;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name =
            arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const OptionSpec* known = nullptr;
        for (const OptionSpec& option : options) {
            if (option.name == name) {
                known = &option;
            }
        }
        const std::string shown = "--" + std::string(name);
        if (known == nullptr || name.empty()) {
            parsed.error = "unrecognized option " + Quoted(arg.substr(0, equals));
        } else if (parsed.values.contains(name)) {
            parsed.error = "option " + Quoted(shown) + " given more than once";
        } else if (!known->takes_value && equals != std::string_view::npos) {
            parsed.error = "option " + Quoted(shown) + " doesn't allow an argument";
        } else if (!known->takes_value) {
            parsed.values.emplace(name, std::string{});
        } else if (equals != std::string_view::npos) {
            parsed.values.emplace(name, std::string(arg.substr(equals + 1)));
        } else if (i + 1 < argc) {
            parsed.values.emplace(name, std::string(argv[++i]));
        } else {
            parsed.error = "option " + Quoted(shown) + " requires an argument";
        }
    }
    return parsed;
}

int WriteInformation(std::string_view program, std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0) {
        return 0;
    }
    const int error = errno != 0 ? errno : EIO;
    const std::string line = std::string(program) + ": write error: " + std::strerror(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return kExitNotWritten;
}

int OutOfMemory(std::string_view program) {
    constexpr std::string_view kMessage = ": out of memory\n";
    // Nothing to do when it cannot be written: the status says it.
    [[maybe_unused]] const ssize_t name_written =
        write(STDERR_FILENO, program.data(), program.size());
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage.data(), kMessage.size());
    return kExitOutOfMemory;
}

int UsageError(std::string_view program, std::string_view message) {
    // The message quotes the command line: its bytes are shown, never sent to the terminal.
    const std::string text = std::string(program) + ": " + ShownText(message) + "\nTry '" +
                             std::string(program) + " --help' for more information.\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return kExitUsage;
}

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> Seconds(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vornik::cli
