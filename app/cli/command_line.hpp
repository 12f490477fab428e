#pragma once
// The command line of both programs, read the way Linux tools read theirs: long options
// as `--name VALUE` or `--name=VALUE`, `-h`/`--help` and `-V`/`--version`, `--` before
// operands, each option at most once, and one wording for every usage error.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vornik::cli {

// Exit status for a command line that cannot be used, as common tools have it.
constexpr int kExitUsage = 2;

struct OptionSpec {
    std::string_view name{};  // the long name, without its dashes
    bool takes_value = false;
};

struct ParsedCommandLine {
    bool help = false;
    bool version = false;
    // The options given, by name; a flag's value is empty.
    std::map<std::string, std::string, std::less<>> values{};
    // Empty when the command line can be used; otherwise what is wrong with it.
    std::string error{};

    bool Has(std::string_view name) const { return values.contains(name); }
    std::optional<std::string> Value(std::string_view name) const;
};

// Reads argv[1..argc-1] against `options` (help and version need no entry). Stops at the
// first fault. One operand (a file name, or - for standard input) is taken as the value of
// the option `operand_option` when one is named, so that `PROGRAM FILE` means
// `PROGRAM --OPTION FILE`; any other operand is refused. An unknown option's message names
// the nearest known one.
ParsedCommandLine Parse(std::span<const OptionSpec> options, int argc, const char* const* argv,
                        std::string_view operand_option = {});

// Exit status when the help or version text cannot be written (a full disk, a closed
// stream): the status the programs give to an output they could not write.
constexpr int kExitNotWritten = 3;

// Writes the help or version text to standard output; 0, or kExitNotWritten after
// "PROGRAM: write error: REASON" on standard error, as core utilities do.
[[nodiscard]] int WriteInformation(std::string_view program, std::string_view text);

// Exit status of a program that ran out of memory (an allocation failed anywhere: reading
// or parsing the script, the run, the outputs); no output file is written then.
constexpr int kExitOutOfMemory = 3;
// Writes "PROGRAM: out of memory" to standard error without allocating; returns
// kExitOutOfMemory.
int OutOfMemory(std::string_view program);

// Writes "PROGRAM: MESSAGE" and the hint to --help to standard error; returns kExitUsage.
int UsageError(std::string_view program, std::string_view message);

// A whole decimal number from `low` to `high`, nothing else.
std::optional<int> WholeNumber(std::string_view text, int low, int high);
// A decimal number of seconds, 0 or more, such as "1.5".
std::optional<double> Seconds(std::string_view text);

// The options that every program's run takes alike. Each reads its option, if given, into
// its result and returns nothing, or returns what is wrong with its value.
// --max-seconds S: seconds above 0, kept with its text for the message when it passes.
std::optional<std::string> ReadTimeLimit(const ParsedCommandLine& parsed,
                                         std::optional<double>& seconds, std::string& text);
// --key-at SECONDS: the virtual key's moment, 0 or more.
std::optional<std::string> ReadKeyMoment(const ParsedCommandLine& parsed,
                                         std::optional<double>& seconds);

// The file name that stands for standard input or standard output.
constexpr std::string_view kStandardStream = "-";

}  // namespace vornik::cli
