#include "commands/scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raster_fixture.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using vornik::testing::RaisedCode;

// What the test interpreter's handlers saw, in order: the letter and the argument.
struct Seen {
    char letter = 0;
    std::int16_t value = 0;
    bool given = false;
    friend bool operator==(const Seen&, const Seen&) = default;
};
std::vector<Seen> g_seen;  // test recorder only; the handlers have no other way out

void RecordU(Context&, Argument a) {
    g_seen.push_back({'U', a.value, a.given});
}
void RecordR(Context&, Argument a) {
    g_seen.push_back({'R', a.value, a.given});
}
void RecordLess(Context&, Argument a) {
    g_seen.push_back({'<', a.value, a.given});
}
void RecordX(Context& ctx, Argument) {
    g_seen.push_back({'X', 0, false});
    RunSubstringNested(ctx);
}

constexpr CommandEntry kEntries[] = {
    {'U', true, RecordU},
    {'R', true, RecordR},
    {'<', false, RecordLess},
    {'X', false, RecordX},
};
constexpr CommandTable kTable = MakeCommandTable(kEntries);

std::string Ref(std::uint8_t type, VariableHandle handle) {
    return std::string{static_cast<char>(type), static_cast<char>(handle & 0xFF),
                       static_cast<char>(handle >> 8)};
}

class ScannerTest : public ::testing::Test {
  protected:
    void SetUp() override { g_seen.clear(); }
    testing::TestRun run;
    Context& ctx = *run.ctx;

    // The text as a string value: a literal when it is short (or `as_literal`), else a
    // temporary in the storage.
    StringValue Value(const std::string& text, bool as_literal = false) {
        if (as_literal || text.size() < 1000) {
            return *MakeLiteral(ctx, text);
        }
        const StringValue temporary =
            AllocateTemporary(ctx, static_cast<std::uint16_t>(text.size()));
        const std::uint16_t address = ReadDescriptor(ctx, temporary).address;
        for (std::size_t i = 0; i < text.size(); ++i) {
            ctx.data.Write8(static_cast<std::uint16_t>(address + i),
                            static_cast<std::uint8_t>(text[i]));
        }
        return temporary;
    }
    // Runs the text through the test table; returns the raised code or 0.
    int Run(const std::string& text, bool as_literal = false) {
        const StringValue value = Value(text, as_literal);
        const int code = RaisedCode([&] { RunString(ctx, value, kTable); });
        ReleaseIfTemporary(ctx, value);
        return code;
    }
    // The single argument of the first command of the text, which must raise nothing.
    Seen First(const std::string& text) {
        g_seen.clear();
        EXPECT_EQ(Run(text), 0) << text;
        return g_seen.empty() ? Seen{} : g_seen.front();
    }
};

TEST_F(ScannerTest, NumberForms) {
    const struct {
        std::string text;
        Seen expected;
    } cases[] = {
        {"u10", {'U', 10, true}},
        {"U10", {'U', 10, true}},
        {" U 1 0", {'U', 10, true}},
        {"\tU\t7", {'U', 7, true}},
        {"UR", {'U', 1, false}},
        {"U", {'U', 1, false}},
        {"U  ", {'U', 1, false}},
        {"U;R", {'U', 0, true}},
        {"U-5", {'U', -5, true}},
        {"U+5", {'U', 5, true}},
        {"U--5", {'U', 5, true}},
        {"U- 5", {'U', -5, true}},
        {"U+-+5", {'U', -5, true}},
        {"U1234R", {'U', 1234, true}},
        {"U0001", {'U', 1, true}},
        {"U12345", {'U', 12345, true}},   // five digits at the end of the string
        {"U65535 ", {'U', -1, true}},     // ... taken modulo 65536
        {"U99999", {'U', -31073, true}},  // 99999 - 65536 = 34463
        {"U-32768", {'U', -32768, true}},
        {std::string("\xD5", 1) + "3", {'U', 3, true}},  // bit 7 of a command is ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(First(c.text), c.expected) << c.text;
    }
}

TEST_F(ScannerTest, WhatFollowsADigitRun) {
    EXPECT_EQ(Run("U;R2<"), 0);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'U', 0, true}, {'R', 2, true}, {'<', 1, false}}));
    g_seen.clear();
    EXPECT_EQ(Run("U3<R"), 0);  // a non-letter ends the run and is read as the next command
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'U', 3, true}, {'<', 1, false}, {'R', 1, false}}));
    g_seen.clear();
    EXPECT_EQ(Run("U,R"), err::kIllegalFunctionCall);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'U', 0, true}}));
}

TEST_F(ScannerTest, MalformedStringsAreIllegal) {
    for (const std::string text : {"U-", "U+", "U123456", "U12345R", "U12345;", "Q", "5", ";",
                                   "R1,", "U1 2 3 4 5 6", "X", "X\x03", "X\x03\x01"}) {
        EXPECT_EQ(Run(text), err::kIllegalFunctionCall) << text;
    }
}

// A letter that two entries share is the earlier entry's command; a letter no entry has is
// no command, also with bit 7 set.
TEST_F(ScannerTest, CommandTableKeepsTheFirstEntryOfALetter) {
    static constexpr CommandEntry kTwice[] = {
        {'R', true, RecordR},
        {'U', true, RecordU},
        {'R', false, RecordLess},
    };
    constexpr CommandTable kTwiceTable = MakeCommandTable(kTwice);
    static_assert(kTwiceTable.first_by_letter['R'] == 1);
    static_assert(kTwiceTable.first_by_letter['U'] == 2);
    static_assert(kTwiceTable.first_by_letter['<'] == 0);
    const StringValue value = *MakeLiteral(ctx, "R5U");
    EXPECT_EQ(RaisedCode([&] { RunString(ctx, value, kTwiceTable); }), 0);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'R', 5, true}, {'U', 1, false}}));
    const StringValue high_less = *MakeLiteral(ctx, "\xBC");  // '<' with bit 7 set
    EXPECT_EQ(RaisedCode([&] { RunString(ctx, high_less, kTwiceTable); }),
              err::kIllegalFunctionCall);
    EXPECT_EQ(First("\xBC"), (Seen{'<', 1, false}));
}

TEST_F(ScannerTest, BlanksOnlyDoNothing) {
    EXPECT_EQ(Run("  \t  "), 0);
    EXPECT_EQ(Run(""), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(ScannerTest, LongSignRunIsReadWithoutRecursion) {
    EXPECT_EQ(First("U" + std::string(30000, '-') + "5"), (Seen{'U', 5, true}));
    EXPECT_EQ(First("U" + std::string(29999, '-') + "5"), (Seen{'U', -5, true}));
}

TEST_F(ScannerTest, ReferencedNumbers) {
    const VariableHandle i = *DeclareIntegerVariable(ctx);
    const VariableHandle s = *DeclareSingleVariable(ctx);
    const VariableHandle d = *DeclareVariable(ctx, var_type::kDouble);
    SetIntegerVariable(ctx, i, -7);
    EXPECT_EQ(First("U=" + Ref(2, i)), (Seen{'U', -7, true}));
    EXPECT_EQ(First("U-=" + Ref(2, i) + "R"), (Seen{'U', 7, true}));
    EXPECT_EQ(g_seen.size(), 2u);
    const struct {
        float value;
        std::int16_t expected;
    } singles[] = {
        {2.5f, 2},          {3.5f, 4},          {-2.5f, -2},           {-0.4f, 0},
        {40000.0f, -25536}, {-40000.0f, -7232}, {2147483520.0f, -128},  // 7FFFFF80h: low bits FF80h
    };
    for (const auto& c : singles) {
        SetSingleVariable(ctx, s, c.value);
        EXPECT_EQ(First("U=" + Ref(4, s)).value, c.expected) << c.value;
    }
    SetDoubleVariable(ctx, d, 65537.5);  // ties to even: 65538
    EXPECT_EQ(First("U=" + Ref(8, d)).value, 2);
}

TEST_F(ScannerTest, ReferencedRealsOutOfRangeOverflow) {
    const VariableHandle s = *DeclareSingleVariable(ctx);
    const VariableHandle d = *DeclareVariable(ctx, var_type::kDouble);
    for (const float value : {2147483648.0f, -2147483648.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()}) {
        SetSingleVariable(ctx, s, value);
        EXPECT_EQ(Run("U=" + Ref(4, s)), err::kOverflow) << value;
    }
    SetDoubleVariable(ctx, d, 2147483647.75);  // rounds to 2^31
    EXPECT_EQ(Run("U=" + Ref(8, d)), err::kOverflow);
    SetDoubleVariable(ctx, d, -2147483647.0);
    EXPECT_EQ(Run("U=" + Ref(8, d)), 0);
}

TEST_F(ScannerTest, BadReferences) {
    const VariableHandle str = *DeclareStringVariable(ctx);
    const VariableHandle num = *DeclareIntegerVariable(ctx);
    const VariableHandle real = *DeclareSingleVariable(ctx);
    const struct {
        std::string text;
        int code;
    } cases[] = {
        {"U=" + Ref(3, str), err::kTypeMismatch},  // a string as a number
        {"U=" + Ref(4, num), err::kTypeMismatch},  // type code not the variable's
        {"U=" + Ref(2, real), err::kTypeMismatch},
        {"U=" + Ref(5, num), err::kTypeMismatch},         // an unused type code below 9
        {"U=" + Ref(9, num), err::kIllegalFunctionCall},  // type byte 9 or more
        {"U= " + Ref(2, num), err::kIllegalFunctionCall},
        {"U=" + Ref(2, 0x0200), err::kIllegalFunctionCall},  // names no variable
        {"U=" + Ref(2, 0x0101), err::kIllegalFunctionCall},  // inside a variable
        {"U=" + Ref(2, 0xF002), err::kIllegalFunctionCall},  // above the arena
        {"U=\x02\x04", err::kIllegalFunctionCall},           // fewer than 3 bytes left
        {"X" + Ref(2, num), err::kTypeMismatch},
        {"X" + Ref(3, num), err::kTypeMismatch},
        {"X" + Ref(3, 0x0300), err::kIllegalFunctionCall},
    };
    // The same from a literal as from a string in the storage: a literal lies outside the
    // data area, and its references are checked alike.
    const std::string padding(3000, ' ');
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.text), c.code) << ::testing::PrintToString(c.text);
        EXPECT_EQ(Run(padding + c.text), c.code) << "from the storage";
        EXPECT_EQ(Run(padding + c.text, true), c.code) << "from a long literal";
    }
}

TEST_F(ScannerTest, SubStringsReturnAfterTheirReference) {
    const VariableHandle a = *DeclareStringVariable(ctx);
    const VariableHandle b = *DeclareStringVariable(ctx);
    const VariableHandle empty = *DeclareStringVariable(ctx);
    AssignString(ctx, *MakeLiteral(ctx, "U2"), b);
    AssignString(ctx, *MakeLiteral(ctx, "R1X" + Ref(3, b) + "R3X" + Ref(3, empty) + "U4"), a);
    EXPECT_EQ(Run("R9X" + Ref(3, a) + "R8"), 0);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'R', 9, true},
                                         {'X', 0, false},
                                         {'R', 1, true},
                                         {'X', 0, false},
                                         {'U', 2, true},
                                         {'R', 3, true},
                                         {'X', 0, false},
                                         {'U', 4, true},
                                         {'R', 8, true}}));
    EXPECT_EQ(ctx.scanner.depth, 0);
}

TEST_F(ScannerTest, ReferenceBytesAreTakenRaw) {
    // Declare string variables until one sits at 0920h: its handle bytes are a blank and a tab.
    VariableHandle handle = 0;
    while (handle != 0x0920) {
        handle = *DeclareStringVariable(ctx);
    }
    AssignString(ctx, *MakeLiteral(ctx, "U6"), handle);
    EXPECT_EQ(Run("X" + Ref(3, handle) + "R"), 0);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'X', 0, false}, {'U', 6, true}, {'R', 1, false}}));
}

TEST_F(ScannerTest, SelfCallingStringRunsOutOfStack) {
    const VariableHandle a = *DeclareStringVariable(ctx);
    const VariableHandle b = *DeclareStringVariable(ctx);
    AssignString(ctx, *MakeLiteral(ctx, "X" + Ref(3, b)), a);
    AssignString(ctx, *MakeLiteral(ctx, "R X" + Ref(3, a)), b);
    EXPECT_EQ(Run("X" + Ref(3, a)), err::kOutOfStackSpace);
    EXPECT_EQ(ctx.scanner.depth, kMaxSubstringDepth);
}

TEST_F(ScannerTest, NestingUpToTheBoundIsAllowed) {
    // A chain of kMaxSubstringDepth variables, each calling the next, the last one empty.
    std::vector<VariableHandle> chain;
    for (int i = 0; i < kMaxSubstringDepth; ++i) {
        chain.push_back(*DeclareStringVariable(ctx));
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        AssignString(ctx, *MakeLiteral(ctx, "X" + Ref(3, chain[i + 1])), chain[i]);
    }
    EXPECT_EQ(Run("X" + Ref(3, chain[0])), 0);
    AssignString(ctx, *MakeLiteral(ctx, "X" + Ref(3, chain[0])), chain.back());
    EXPECT_EQ(Run("X" + Ref(3, chain[0])), err::kOutOfStackSpace);
}

TEST_F(ScannerTest, CursorOperations) {
    BeginString(ctx, *MakeLiteral(ctx, " a\tb"));
    EXPECT_EQ(NextChar(ctx), 'A');
    PushBack(ctx);
    EXPECT_EQ(RequireChar(ctx), 'A');
    EXPECT_EQ(NextChar(ctx), 'B');
    EXPECT_EQ(NextChar(ctx), std::nullopt);
    EXPECT_EQ(RaisedCode([&] { RequireChar(ctx); }), err::kIllegalFunctionCall);
    BeginString(ctx, *MakeLiteral(ctx, "42x"));
    EXPECT_EQ(ReadDigits(ctx, RequireChar(ctx)), 42);
    EXPECT_EQ(NextChar(ctx), 'X');
    BeginString(ctx, *MakeLiteral(ctx, "-"));
    EXPECT_EQ(ReadDigits(ctx, RequireChar(ctx)), 0);  // no sign in a bare digit run
    EXPECT_EQ(NextChar(ctx), '-');
}

}  // namespace
}  // namespace vornik
