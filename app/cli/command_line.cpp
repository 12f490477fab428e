/*
 * Turns the argument vector into a table of option values or one error text, and supplies the
 * steps that follow: converting values and ending with a message. Parse stops at the first fault
 * and leaves it in error, so a caller looks there before using the values. ReadTimeLimit and
 * ReadKeyMoment then fetch their option through Value and convert it with Seconds. The functions
 * that report write their own text and return an exit status; leaving the process is up to the
 * caller.
 */
#include "app/cli/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix_fd.hpp"
#include "script/nearest_name.hpp"
#include "strings/shown_text.hpp"

namespace vornik::cli {
namespace {

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// "unrecognized option '--NAME'", with the nearest known option when one is near.
std::string UnknownOption(std::string_view arg, std::string_view name,
                          std::span<const OptionSpec> options) {
    // Parse handles these two itself, so they have no OptionSpec; listing them here lets
    // '--verison' lead to '--version'.
    std::vector<std::string_view> known{"help", "version"};
    for (const OptionSpec& option : options) {
        known.push_back(option.name);
    }
    std::string message = "unrecognized option " + Quoted(arg);
    if (const auto nearest = NearestName(name, known)) {
        message += " (did you mean '--" + std::string(*nearest) + "'?)";
    }
    return message;
}

}  // namespace

std::optional<std::string> ParsedCommandLine::Value(std::string_view name) const {
    // The map's std::less<> comparator lets find take the string_view as it is, without building a
    // std::string. A flag that was given yields an empty string, which differs from the nullopt of
    // an option not given.
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

ParsedCommandLine Parse(std::span<const OptionSpec> options, int argc, const char* const* argv,
                        std::string_view operand_option) {
    ParsedCommandLine parsed;
    bool operands_only = false;
    // The operand taken for `operand_option`, until the end shows whether the option was
    // given as well.
    std::optional<std::string_view> operand;
    for (int i = 1; i < argc && parsed.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        // This test has to come before the option tests: after "--" even "--png" is an operand,
        // and a lone "-" is one despite its dash. An empty argument lands here too, as it does not
        // start with a dash.
        if (operands_only || arg == kStandardStream || !arg.starts_with('-')) {
            if (operand_option.empty()) {
                parsed.error = "unexpected argument " + Quoted(arg);
            } else if (operand) {
                parsed.error = "unexpected argument " + Quoted(arg) + " (one " +
                               std::string(operand_option) + " file at most, after " +
                               Quoted(*operand) + ")";
            } else {
                operand = arg;
            }
            continue;
        }
        // Only the first "--" gets here; a second one is an operand, because operands_only is
        // already set.
        if (arg == "--") {
            operands_only = true;
            continue;
        }
        // Reading goes on after a help or version flag, so a later fault can leave both the flag
        // and error set.
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        if (arg == "-V" || arg == "--version") {
            parsed.version = true;
            continue;
        }
        // Short flags cannot be bundled: "-hV" matches neither flag above and is refused whole.
        if (!arg.starts_with("--")) {
            parsed.error = UnknownOption(arg, arg.substr(1), options);
            break;
        }
        const std::size_t equals = arg.find('=');
        // For "--scale=3" equals is 7, so the name is the 5 characters from position 2. The first
        // '=' ends the name and later ones belong to the value. As arg starts with "--", equals is
        // at least 2 and the subtraction cannot wrap.
        const std::string_view name =
            arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const OptionSpec* known = nullptr;
        for (const OptionSpec& option : options) {
            if (option.name == name) {
                known = &option;
            }
        }
        const std::string shown = "--" + std::string(name);
        // The null test comes first because the branches below dereference known. The message
        // leaves out "=VALUE"; with no '=' equals is npos and substr keeps the whole argument.
        if (known == nullptr || name.empty()) {
            parsed.error = UnknownOption(arg.substr(0, equals), name, options);
        } else if (parsed.values.contains(name)) {
            parsed.error = "option " + Quoted(shown) + " given more than once";
        } else if (!known->takes_value && equals != std::string_view::npos) {
            parsed.error = "option " + Quoted(shown) + " doesn't allow an argument";
        } else if (!known->takes_value) {
            parsed.values.emplace(name, std::string{});
        } else if (equals != std::string_view::npos) {
            parsed.values.emplace(name, std::string(arg.substr(equals + 1)));
        } else if (i + 1 < argc) {
            // The next argument is the value whatever it looks like, even "--mute" or "-".
            // Advancing i keeps the loop from reading it again as an option or operand.
            parsed.values.emplace(name, std::string(argv[++i]));
        } else {
            parsed.error = "option " + Quoted(shown) + " requires an argument";
        }
    }
    // Settled after the loop so that the order on the command line does not matter: the option may
    // come before or after the operand and the clash is still found. An operand is held only when
    // operand_option is not empty.
    if (operand && parsed.error.empty()) {
        if (parsed.values.contains(operand_option)) {
            parsed.error = "the " + std::string(operand_option) +
                           " is given twice: " + Quoted(*operand) + " and option '--" +
                           std::string(operand_option) + "'";
        } else {
            parsed.values.emplace(operand_option, std::string(*operand));
        }
    }
    return parsed;
}

int WriteInformation(std::string_view program, std::string_view text) {
    // Written straight to the descriptor: through stdio the first output of the process
    // would also look at the stream (fstat) and allocate and fill its buffer, which costs
    // more than the one write of the text. Nothing is written to standard output before it.
    errno = 0;
    if (WriteAll(STDOUT_FILENO, text) == text.size()) {
        return 0;
    }
    // A short write may leave errno at the 0 set above, and EIO then supplies a reason. The value
    // is saved before the strings are built, since those calls may change errno.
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
    // A second write instead of one joined line, because joining would need memory from the heap.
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
    // For "3x" from_chars yields 3 and stops at the x, so comparing end refuses trailing text. A
    // number too large for int is reported through ec. Both bounds are included.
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
    // With the fixed format "1e3" is read as 1 and stops at the e, so the end test refuses it.
    // from_chars also accepts "inf" and "nan"; isfinite is needed because a NaN would pass the
    // test for negative values.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ReadTimeLimit(const ParsedCommandLine& parsed,
                                         std::optional<double>& seconds, std::string& text) {
    const std::optional<std::string> limit = parsed.Value("max-seconds");
    if (!limit) {
        return std::nullopt;
    }
    seconds = Seconds(*limit);
    // Seconds accepts 0, but a limit must be above it, hence the second test. After a refusal text
    // is unchanged, while seconds may hold the 0.
    if (!seconds || *seconds <= 0.0) {
        return "invalid time limit '" + *limit +
               "' (expected a number of seconds above 0, such as 60)";
    }
    text = *limit;
    return std::nullopt;
}

std::optional<std::string> ReadKeyMoment(const ParsedCommandLine& parsed,
                                         std::optional<double>& seconds) {
    const std::optional<std::string> moment = parsed.Value("key-at");
    if (!moment) {
        return std::nullopt;
    }
    seconds = Seconds(*moment);
    // Unlike the time limit, 0 is accepted here. A nullopt result covers both an absent option and
    // a good value; seconds tells them apart if it was empty before the call.
    if (!seconds) {
        return "invalid time '" + *moment + "' (expected a number of seconds, such as 1.5)";
    }
    return std::nullopt;
}

}  // namespace vornik::cli
