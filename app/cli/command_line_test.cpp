/*
 * Feeds literal argument lists to Parse and literal texts to the number readers, and compares the
 * results exactly. Two helpers put a program name in front and call Parse with the same option
 * table; they differ in whether an operand may stand for the script option. Error texts are
 * compared whole, so a change of wording, or of which names count as near, shows up here.
 */
#include "app/cli/command_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vornik::cli {
namespace {

// Both kinds of option are needed: "mute" is the flag and the others take values. "script" is
// listed so that the operand tests can also give it by name.
constexpr std::array<OptionSpec, 4> kOptions{{
    {"png", true},
    {"scale", true},
    {"mute", false},
    {"script", true},
}};

ParsedCommandLine ParseArgs(std::vector<const char*> args) {
    // Parse skips argv[0], so without this entry the first real argument would be lost. No null
    // pointer is needed at the end, because Parse goes by argc.
    args.insert(args.begin(), "program");
    return Parse(kOptions, static_cast<int>(args.size()), args.data());
}

// As the programs read it: one operand is the script.
ParsedCommandLine ParseWithScriptOperand(std::vector<const char*> args) {
    args.insert(args.begin(), "program");
    return Parse(kOptions, static_cast<int>(args.size()), args.data(), "script");
}

TEST(CommandLineTest, ReadsValuesInBothFormsAndFlags) {
    const ParsedCommandLine parsed = ParseArgs({"--png", "a.png", "--scale=3", "--mute"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.Value("png"), "a.png");
    EXPECT_EQ(parsed.Value("scale"), "3");
    EXPECT_TRUE(parsed.Has("mute"));
    // A given flag has an empty string as its value, not nullopt.
    EXPECT_EQ(parsed.Value("mute"), "");
    // Has looks only in the values map, while --help sets a separate bool.
    EXPECT_FALSE(parsed.Has("help"));
}

TEST(CommandLineTest, ShortAndLongHelpAndVersion) {
    EXPECT_TRUE(ParseArgs({"-h"}).help);
    EXPECT_TRUE(ParseArgs({"--help"}).help);
    EXPECT_TRUE(ParseArgs({"-V"}).version);
    EXPECT_TRUE(ParseArgs({"--version"}).version);
}

TEST(CommandLineTest, AValueMayLookLikeAnOptionOrStandardOutput) {
    EXPECT_EQ(ParseArgs({"--png", "-"}).Value("png"), "-");
    // "--mute" is used up as the value of --png and does not set the flag.
    EXPECT_EQ(ParseArgs({"--png", "--mute"}).Value("png"), "--mute");
    // Nothing after the '=' still counts as a given value, so the option is present and empty.
    EXPECT_EQ(ParseArgs({"--png="}).Value("png"), "");
}

TEST(CommandLineTest, UsageErrorsInOneWording) {
    // A lone "--" is no fault. "--bogus=1" is reported without its value, "--Mute" shows that
    // names match by case, and "--scale-up" is too far from "scale" for a suggestion.
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "unrecognized option '--bogus'"},
        {{"-x"}, "unrecognized option '-x'"},
        {{"--"}, ""},
        {{"--", "--png"}, "unexpected argument '--png'"},
        {{"picture.png"}, "unexpected argument 'picture.png'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--png"}, "option '--png' requires an argument"},
        {{"--mute=yes"}, "option '--mute' doesn't allow an argument"},
        {{"--png", "a", "--png=b"}, "option '--png' given more than once"},
        {{"--mute", "--mute"}, "option '--mute' given more than once"},
        {{"---png", "a"}, "unrecognized option '---png' (did you mean '--png'?)"},
        {{"--scael", "2"}, "unrecognized option '--scael' (did you mean '--scale'?)"},
        {{"--Mute"}, "unrecognized option '--Mute' (did you mean '--mute'?)"},
        {{"--verison"}, "unrecognized option '--verison' (did you mean '--version'?)"},
        {{"--scale-up"}, "unrecognized option '--scale-up'"},
    };
    for (const auto& c : cases) {
        // The row's first argument is printed on failure to help tell which case broke.
        EXPECT_EQ(ParseArgs(c.args).error, c.error) << c.args.front();
    }
}

TEST(CommandLineTest, AnOperandIsTheScript) {
    EXPECT_EQ(ParseWithScriptOperand({"a.vornik"}).Value("script"), "a.vornik");
    EXPECT_EQ(ParseWithScriptOperand({"-"}).Value("script"), "-");
    // "b" belongs to --png, so it is not counted as a second operand.
    EXPECT_EQ(ParseWithScriptOperand({"--mute", "a.vornik", "--png", "b"}).Value("script"),
              "a.vornik");
    EXPECT_EQ(ParseWithScriptOperand({"--", "-odd name"}).Value("script"), "-odd name");
    // The last two rows give the operand before and after the option: the clash is reported the
    // same way in either order.
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"a.vornik", "b.vornik"},
         "unexpected argument 'b.vornik' (one script file at most, after 'a.vornik')"},
        {{"a.vornik", "--script", "b.vornik"},
         "the script is given twice: 'a.vornik' and option '--script'"},
        {{"--script=b.vornik", "-"}, "the script is given twice: '-' and option '--script'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseWithScriptOperand(c.args).error, c.error) << c.args.front();
    }
}

TEST(CommandLineTest, NumbersAndSeconds) {
    // 16 equals the upper bound and is accepted; 17 below is the first value refused.
    EXPECT_EQ(WholeNumber("16", 1, 16), 16);
    EXPECT_EQ(WholeNumber("0", 0, 100), 0);
    EXPECT_EQ(WholeNumber("17", 1, 16), std::nullopt);
    // from_chars takes no leading plus sign, so "+3" fails although 3 is in range.
    EXPECT_EQ(WholeNumber("+3", 1, 16), std::nullopt);
    EXPECT_EQ(WholeNumber("3x", 1, 16), std::nullopt);
    EXPECT_EQ(WholeNumber("", 1, 16), std::nullopt);
    EXPECT_EQ(Seconds("1.5"), 1.5);
    // Zero is a valid reading here; refusing it as a time limit is left to ReadTimeLimit.
    EXPECT_EQ(Seconds("0"), 0.0);
    EXPECT_EQ(Seconds("-1"), std::nullopt);
    EXPECT_EQ(Seconds("1e3"), std::nullopt);
    EXPECT_EQ(Seconds("soon"), std::nullopt);
}

}  // namespace
}  // namespace vornik::cli
