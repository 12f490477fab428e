/*
 * Checks the string storage through its public operations and, where those hide the layout, by
 * reading raw words of the data area. The tests pass literals, variables and temporaries through
 * joins, assignments and releases, then compare texts, addresses, the roving block's capacity and
 * the pool count with figures worked out by hand. Many end with a walk over the arena that counts
 * used blocks, so a leaked block shows up even when the texts read back correctly. The last test
 * swaps the worked figures for a seeded random sequence and a model.
 */
#include "strings/strings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "scene/scene_script.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using testing::RaisedCode;

// GoogleTest builds a new fixture for each test, so handles start again at 0100h and the arena is
// untouched. The literal addresses in the tests depend on that.
class StringsTest : public ::testing::Test {
  protected:
    testing::TestRun run;
    // Bound from run, so it must stay declared after it: members are initialised in declaration
    // order.
    Context& ctx = *run.ctx;

    // Dereferences the result unchecked, so the text must be within the 32767-byte limit. Tests
    // that expect a refusal call MakeLiteral themselves.
    StringValue Literal(std::string_view text) { return *MakeLiteral(ctx, text); }
    VariableHandle NewString() { return *DeclareStringVariable(ctx); }
};

// Walks the arena: blocks must tile it exactly up to the end marker, and every used block's
// link must name a descriptor that points at its text. Returns the number of used blocks.
int CheckArena(const Context& ctx) {
    // The bounds are read straight from the state, and a const context cannot be set up here, so
    // some storage operation must have run before this walk.
    const StringState& s = ctx.strings;
    // Held in 32 bits so that a bad header that steps past FFFFh leaves a position unequal to
    // arena_end instead of wrapping back into the arena.
    std::uint32_t pos = s.arena_start;
    int used = 0;
    while (pos < s.arena_end) {
        const std::uint16_t header = ctx.data.Read16(static_cast<std::uint16_t>(pos));
        // An odd header marks a free block and holds its size minus one, so 57343 means a step of
        // 57344. Used blocks hold a descriptor address, which is even.
        if ((header & 1u) != 0) {
            pos += header + 1u;
            continue;
        }
        // The header of a used block is the address of its owner's descriptor: length in the first
        // word, text address in the second. The text must start right behind the 2-byte header.
        const std::uint16_t length = ctx.data.Read16(header);
        EXPECT_EQ(ctx.data.Read16(static_cast<std::uint16_t>(header + 2)), pos + 2)
            << "link at " << pos;
        // Empty strings own no block, so a used block of length 0 means that a release was missed.
        EXPECT_GT(length, 0);
        // Texts are padded to an even size, which keeps block addresses even: 9 bytes take 2 + 10
        // = 12.
        pos += 2u + ((length + 1u) & ~1u);
        ++used;
    }
    EXPECT_EQ(pos, s.arena_end);
    EXPECT_EQ(ctx.data.Read16(s.arena_end), 0xFFFF);
    return used;
}

TEST_F(StringsTest, FreshStorageIsOneFreeBlock) {
    // This call must come first, because it sets up the default arena that the raw reads below
    // look at. F000h - 1000h is 57344 bytes, less 2 for the header.
    EXPECT_EQ(FreeBlockCapacity(ctx), 57342);
    EXPECT_EQ(ctx.data.Read16(0x1000), 57343);
    EXPECT_EQ(ctx.data.Read16(0xF000), 0xFFFF);
    const FreeBlock block = FreeBlockAtRoving(ctx);
    EXPECT_EQ(block.address, 0x1000);
    EXPECT_EQ(block.size_bytes, 57344);
    CompactStringStorage(ctx);
    EXPECT_EQ(FreeBlockCapacity(ctx), 57342);
}

TEST_F(StringsTest, VariablesTakeAddressesInOrderOfDeclaration) {
    // Sizes follow from the gaps: a string descriptor takes 4 bytes, an integer 2, a double 8 and
    // a single 4.
    EXPECT_EQ(*DeclareStringVariable(ctx), 0x100);
    EXPECT_EQ(*DeclareIntegerVariable(ctx), 0x104);
    EXPECT_EQ(*DeclareVariable(ctx, var_type::kDouble), 0x106);
    EXPECT_EQ(*DeclareSingleVariable(ctx), 0x10E);
    EXPECT_EQ(*DeclareStringVariable(ctx), 0x112);
    EXPECT_EQ(VariableType(ctx, 0x104), var_type::kInteger);
    EXPECT_EQ(VariableType(ctx, 0x10E), var_type::kSingle);
    EXPECT_FALSE(VariableType(ctx, 0x108));  // inside the double, not its start
    EXPECT_FALSE(VariableType(ctx, 0x116));
    SetIntegerVariable(ctx, 0x104, -2);
    EXPECT_EQ(ctx.data.Read16(0x104), 0xFFFE);
    SetSingleVariable(ctx, 0x10E, 30.0f);  // bytes 00 00 F0 41
    EXPECT_EQ(ctx.data.Read16(0x10E), 0x0000);
    EXPECT_EQ(ctx.data.Read16(0x110), 0x41F0);
    SetDoubleVariable(ctx, 0x106, -1.5);
    EXPECT_EQ(DoubleVariable(ctx, 0x106), -1.5);
    EXPECT_EQ(RaisedCode([&] { SetIntegerVariable(ctx, 0x10E, 1); }), err::kTypeMismatch);
    // No variable starts at 200h, which raises a different error from a variable of the wrong
    // type.
    EXPECT_EQ(RaisedCode([&] { SetIntegerVariable(ctx, 0x200, 1); }), err::kIllegalFunctionCall);
}

TEST_F(StringsTest, VariableAreaReportsWhenFull) {
    int declared = 0;
    while (DeclareVariable(ctx, var_type::kDouble)) {
        ++declared;
    }
    // F00h bytes hold exactly 480 doubles with nothing left over, so even a 2-byte integer is
    // refused afterwards.
    EXPECT_EQ(declared, (0x1000 - 0x100) / 8);
    EXPECT_FALSE(DeclareIntegerVariable(ctx));
}

// Literals are constant data outside the data area: any number of them, each up to 32767
// bytes, and none takes room from the arena.
TEST_F(StringsTest, LiteralsOfAnySizeLieOutsideTheDataArea) {
    constexpr int kCount = 40;  // 40 x 32767 bytes, twenty times the data area
    std::vector<StringValue> literals;
    for (int i = 0; i < kCount; ++i) {
        const auto literal = MakeLiteral(ctx, std::string(32767, static_cast<char>('a' + i % 26)));
        ASSERT_TRUE(literal);
        literals.push_back(*literal);
    }
    EXPECT_FALSE(MakeLiteral(ctx, std::string(32768, 'q')));
    EXPECT_EQ(FreeBlockCapacity(ctx), 57342);
    EXPECT_EQ(ReadDescriptor(ctx, literals[0]).address, 0x10002u);  // after its length
    for (int i = 0; i < kCount; ++i) {
        const StringDescriptor d = ReadDescriptor(ctx, literals[i]);
        EXPECT_EQ(d.length, 32767);
        EXPECT_GE(d.address, 0x10000u);
        EXPECT_FALSE(IsTemporary(ctx, literals[i]));
    }
    EXPECT_EQ(StringText(ctx, literals[kCount - 1]), std::string(32767, 'a' + (kCount - 1) % 26));

    // A literal as big as the largest text copies into the arena and joins like any value.
    const VariableHandle v = NewString();
    AssignString(ctx, literals[3], v);
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(v)).address, 0x1002u);
    EXPECT_EQ(StringText(ctx, VariableValue(v)), std::string(32767, 'd'));
    const StringValue joined = Concatenate(ctx, Literal("xy"), Literal(std::string(4092, 'z')));
    EXPECT_EQ(StringText(ctx, joined), "xy" + std::string(4092, 'z'));
    // 32767 + 1 exceeds the largest text, so the length check refuses the join whatever room the
    // arena has.
    EXPECT_EQ(RaisedCode([&] { Concatenate(ctx, literals[0], Literal("!")); }),
              err::kIllegalFunctionCall);
    ReleaseIfTemporary(ctx, joined);
    ReleaseIfTemporary(ctx, literals[0]);  // a literal is never released
    EXPECT_EQ(StringText(ctx, literals[0]), std::string(32767, 'a'));
    EXPECT_EQ(TemporariesInUse(ctx), 0);
    EXPECT_EQ(CheckArena(ctx), 1);
}

TEST_F(StringsTest, AssigningTheGlyphsCopiesThemIntoTheStorage) {
    const StringValue star = Literal(kLargeStarGlyph);
    const StringValue small = Literal(kSmallStarGlyph);
    const VariableHandle glyph_a = NewString();
    const VariableHandle glyph_b = NewString();
    AssignString(ctx, star, glyph_a);
    AssignString(ctx, small, glyph_b);

    // 73 bytes are padded to 74, and the header makes a block of 76, which is why the second
    // glyph's text starts at 1000h + 76 + 2.
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(glyph_a)).length, 73);
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(glyph_a)).address, 0x1002);
    EXPECT_EQ(ctx.data.Read16(0x1000), glyph_a);
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(glyph_b)).address, 0x1000 + 76 + 2);
    EXPECT_EQ(StringText(ctx, VariableValue(glyph_a)), kLargeStarGlyph);
    EXPECT_EQ(StringText(ctx, star), kLargeStarGlyph);
    EXPECT_GE(ReadDescriptor(ctx, star).address, 0x10000u);
    EXPECT_EQ(FreeBlockCapacity(ctx), 57344 - 76 - 16 - 2);
    EXPECT_EQ(TemporariesInUse(ctx), 0);
    EXPECT_EQ(CheckArena(ctx), 2);
}

TEST_F(StringsTest, PlacementJoinHoldsPrefixAndReference) {
    const VariableHandle glyph_a = NewString();
    AssignString(ctx, Literal(kLargeStarGlyph), glyph_a);
    const StringValue ref = MakeSubstringRef(ctx, glyph_a, 3);
    EXPECT_EQ(TemporariesInUse(ctx), 1);
    const StringValue joined = Concatenate(ctx, Literal("m7,4 X"), ref);
    // The reference adds type 3 and handle 0100h as bytes 03 00 01. The explicit length 9 is
    // needed because the text contains a zero byte.
    EXPECT_EQ(StringText(ctx, joined), std::string("m7,4 X\x03\x00\x01", 9));
    EXPECT_TRUE(IsTemporary(ctx, joined));
    // The join takes its pool entry before it releases the operands. Were the order reversed, it
    // would reuse the reference's entry and this value would still count as a temporary.
    EXPECT_FALSE(IsTemporary(ctx, ref));
    EXPECT_EQ(TemporariesInUse(ctx), 1);
    ReleaseIfTemporary(ctx, joined);
    EXPECT_EQ(TemporariesInUse(ctx), 0);
    EXPECT_EQ(CheckArena(ctx), 1);
}

TEST_F(StringsTest, EmptyValuesShareOneDescriptor) {
    const StringValue joined = Concatenate(ctx, EmptyString(), *MakeLiteral(ctx, ""));
    EXPECT_EQ(joined, EmptyString());
    EXPECT_EQ(TemporariesInUse(ctx), 0);
    EXPECT_NE(ReadDescriptor(ctx, EmptyString()).address, 0);
    const VariableHandle v = NewString();
    AssignString(ctx, Literal("abc"), v);
    AssignString(ctx, EmptyString(), v);
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(v)).length, 0);
    // Assigning the empty value gives back the block that held "abc" and takes no new one.
    EXPECT_EQ(CheckArena(ctx), 0);
}

TEST_F(StringsTest, TwentyFirstTemporaryIsTooComplex) {
    for (int i = 0; i < 20; ++i) {
        // No variable is declared here: the handle is merely packed into the 3 bytes, not looked
        // up.
        MakeSubstringRef(ctx, 0x100, 3);
    }
    const std::uint16_t capacity = FreeBlockCapacity(ctx);
    EXPECT_EQ(RaisedCode([&] { MakeSubstringRef(ctx, 0x100, 3); }), err::kStringFormulaTooComplex);
    // The refused request must not leave an arena block behind that no pool entry owns.
    EXPECT_EQ(FreeBlockCapacity(ctx), capacity);
    ReleaseTemporaries(ctx, 0);
    EXPECT_EQ(TemporariesInUse(ctx), 0);
    EXPECT_EQ(CheckArena(ctx), 0);
}

TEST_F(StringsTest, PoolEntriesAreReusedLastInFirstOut) {
    const StringValue a = MakeSubstringRef(ctx, 1, 3);
    const StringValue b = MakeSubstringRef(ctx, 2, 3);
    const StringValue c = MakeSubstringRef(ctx, 3, 3);
    ReleaseIfTemporary(ctx, a);
    ReleaseIfTemporary(ctx, c);
    EXPECT_EQ(MakeSubstringRef(ctx, 4, 3), c);
    EXPECT_EQ(MakeSubstringRef(ctx, 5, 3), a);
    // b was never released, so its entry must not be handed out again.
    EXPECT_NE(MakeSubstringRef(ctx, 6, 3), b);
}

TEST_F(StringsTest, JoinLongerThanTheLimitIsIllegal) {
    const VariableHandle v = NewString();
    const VariableHandle w = NewString();
    AssignString(ctx, Literal(std::string(2000, 'h')), v);
    // Doubles 2000 three times to 16000. The next lines add 383 and 384 bytes, and w must be made
    // first because it needs v at 16000.
    for (int i = 0; i < 3; ++i) {
        AssignString(ctx, Concatenate(ctx, VariableValue(v), VariableValue(v)), v);
    }
    AssignString(ctx, Concatenate(ctx, VariableValue(v), Literal(std::string(383, 'w'))), w);
    AssignString(ctx, Concatenate(ctx, VariableValue(v), Literal(std::string(384, 'v'))), v);
    ASSERT_EQ(ReadDescriptor(ctx, VariableValue(v)).length, 16384);
    ASSERT_EQ(ReadDescriptor(ctx, VariableValue(w)).length, 16383);

    // Joining with the empty value makes a temporary copy of v, so the refused join below has an
    // operand it could wrongly release. 16384 + 16384 is one byte over the limit.
    const StringValue held = Concatenate(ctx, VariableValue(v), EmptyString());
    const std::uint16_t capacity = FreeBlockCapacity(ctx);
    EXPECT_EQ(RaisedCode([&] { Concatenate(ctx, held, VariableValue(v)); }),
              err::kIllegalFunctionCall);
    EXPECT_TRUE(IsTemporary(ctx, held));  // no operand released, nothing allocated
    EXPECT_EQ(TemporariesInUse(ctx), 1);
    EXPECT_EQ(FreeBlockCapacity(ctx), capacity);
    // 32767 passes the length check; with both operands in the arena it lacks only room.
    EXPECT_EQ(RaisedCode([&] { Concatenate(ctx, VariableValue(v), VariableValue(w)); }),
              err::kOutOfStringSpace);
    ReleaseTemporaries(ctx, 0);
    AssignString(ctx, EmptyString(), v);
    AssignString(ctx, EmptyString(), w);
    EXPECT_EQ(ReadDescriptor(ctx, AllocateTemporary(ctx, 32767)).length, 32767);
}

TEST_F(StringsTest, SelfAssignmentKeepsTheText) {
    const VariableHandle v = NewString();
    AssignString(ctx, Literal("hello"), v);
    // The old text must not be given up before it has been copied or kept, since source and
    // destination share one descriptor.
    AssignString(ctx, VariableValue(v), v);
    EXPECT_EQ(StringText(ctx, VariableValue(v)), "hello");
    EXPECT_EQ(CheckArena(ctx), 1);
    EXPECT_EQ(TemporariesInUse(ctx), 0);
}

TEST_F(StringsTest, AdjacentFreeBlocksAreMergedBeforeCompacting) {
    // An arena of 64 bytes. The blocks take 12, 12, 12 and 28 bytes and fill it completely.
    InitStringStorage(ctx, 0x1000, 0x1040);
    const StringValue t1 = AllocateTemporary(ctx, 10);
    const StringValue t2 = AllocateTemporary(ctx, 9);
    const StringValue t3 = AllocateTemporary(ctx, 10);
    const StringValue t4 = AllocateTemporary(ctx, 26);  // exact fit: roving on the end marker
    EXPECT_EQ(FreeBlockCapacity(ctx), 0);
    ReleaseIfTemporary(ctx, t1);
    ReleaseIfTemporary(ctx, t2);
    // Needs 22 bytes. The two released neighbours have 12 each and fit it only when merged to 24,
    // which leaves 2 bytes at 1016h.
    const StringValue t5 = AllocateTemporary(ctx, 20);
    EXPECT_EQ(ReadDescriptor(ctx, t5).address, 0x1002);
    EXPECT_EQ(ReadDescriptor(ctx, t3).address, 0x101A);  // not moved
    EXPECT_EQ(ctx.strings.roving, 0x1016);
    EXPECT_EQ(FreeBlockCapacity(ctx), 0);  // a 2-byte remainder
    EXPECT_EQ(CheckArena(ctx), 3);
    (void)t4;
}

TEST_F(StringsTest, CompactionMovesTextsDownAndUpdatesOwners) {
    InitStringStorage(ctx, 0x1000, 0x1040);
    const VariableHandle v = NewString();
    const StringValue t1 = AllocateTemporary(ctx, 10);
    AssignString(ctx, Literal("0123456789"), v);  // block at 100Ch
    const StringValue t3 = AllocateTemporary(ctx, 10);
    const StringValue t4 = Concatenate(ctx, Literal(std::string(26, 'z')), EmptyString());
    ReleaseIfTemporary(ctx, t1);
    ReleaseIfTemporary(ctx, t3);
    // Here the two 12-byte holes are separated by v's block, so merging cannot help and the texts
    // have to move. v goes to 1000h, t4 to 100Ch, and 24 free bytes gather at 1028h for the 22
    // needed.
    const StringValue t5 = AllocateTemporary(ctx, 20);
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(v)).address, 0x1002);
    EXPECT_EQ(ReadDescriptor(ctx, t4).address, 0x100E);
    EXPECT_EQ(ReadDescriptor(ctx, t5).address, 0x102A);
    EXPECT_EQ(StringText(ctx, VariableValue(v)), "0123456789");
    EXPECT_EQ(StringText(ctx, t4), std::string(26, 'z'));
    EXPECT_EQ(CheckArena(ctx), 3);
}

TEST_F(StringsTest, NoRoomAfterCompactionIsOutOfStringSpace) {
    const VariableHandle a = NewString();
    const VariableHandle a2 = NewString();
    const VariableHandle b = NewString();
    const StringValue gap = AllocateTemporary(ctx, 1000);
    // The variable takes over the temporary's block. A copy could not work, as two blocks of 32770
    // bytes exceed the arena. The bytes stay unfilled because the test looks at sizes alone.
    AssignString(ctx, AllocateTemporary(ctx, 32767), a);
    AssignString(ctx, AllocateTemporary(ctx, 15998), a2);
    ReleaseIfTemporary(ctx, gap);
    AssignString(ctx, AllocateTemporary(ctx, 6000), b);
    // Free: 1002 bytes in front of a, 1570 behind b; 2570 of capacity once compacted.
    EXPECT_EQ(FreeBlockCapacity(ctx), 1568);
    // 2571 is padded to 2572, two more than the capacity. The failed request still leaves the
    // arena compacted, as the checks below show.
    EXPECT_EQ(RaisedCode([&] { AllocateTemporary(ctx, 2571); }), err::kOutOfStringSpace);
    EXPECT_EQ(FreeBlockCapacity(ctx), 2570);
    EXPECT_EQ(ReadDescriptor(ctx, VariableValue(a)).address, 0x1002);
    EXPECT_EQ(ctx.data.Read16(0x1000 + 48770), b);  // b follows a and a2 directly
    EXPECT_EQ(CheckArena(ctx), 3);
    AllocateTemporary(ctx, 2570);
    EXPECT_EQ(FreeBlockCapacity(ctx), 0);
    EXPECT_EQ(CheckArena(ctx), 4);
}

TEST_F(StringsTest, LinkThatDoesNotNameItsOwnerIsCorrupt) {
    const VariableHandle v = NewString();
    const VariableHandle w = NewString();
    AssignString(ctx, Literal("abc"), v);
    // Redirects the block's link from v to w, while v's descriptor still points at the text. Both
    // replacing v's text and compacting must notice the disagreement.
    ctx.data.Write16(0x1000, w);
    EXPECT_EQ(RaisedCode([&] { AssignString(ctx, Literal("x"), v); }), err::kStringSpaceCorrupt);
    EXPECT_EQ(RaisedCode([&] { CompactStringStorage(ctx); }), err::kStringSpaceCorrupt);
}

// Random joins, assignments and releases against a plain model of the texts.
TEST_F(StringsTest, RandomSequencesKeepTheStorageConsistent) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(20261231);
    std::vector<VariableHandle> vars;
    std::map<VariableHandle, std::string> model;
    for (int i = 0; i < 12; ++i) {
        vars.push_back(NewString());
        model[vars.back()] = "";
    }
    std::vector<std::pair<StringValue, std::string>> held;
    const std::vector<std::string> pieces = {
        "", "a", "bc", "turtle", std::string(300, 'q'), std::string(1201, 'w')};
    auto pick_value = [&]() -> std::pair<StringValue, std::string> {
        if (!held.empty() && random() % 2 == 0) {
            const std::size_t i = random() % held.size();
            auto value = held[i];
            // The value leaves held because the operation that receives it uses up the temporary.
            // Left in the list, it would be compared after its release.
            held.erase(held.begin() + static_cast<long>(i));
            return value;
        }
        if (random() % 2 == 0) {
            const std::string& text = pieces[random() % pieces.size()];
            return {Literal(text), text};
        }
        const VariableHandle v = vars[random() % vars.size()];
        return {VariableValue(v), model[v]};
    };
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = random() % 4;
        // A join needs its own pool entry while its operands still hold theirs. At most 14 held
        // before it keeps the total well below the 20 entries.
        if (op == 0 && held.size() < 15) {
            auto left = pick_value();
            auto right = pick_value();
            if (left.second.size() + right.second.size() > 20000) {
                // Both values have left held, so they must be released here or their entries would
                // leak. For variables and literals the call does nothing.
                ReleaseIfTemporary(ctx, left.first);
                ReleaseIfTemporary(ctx, right.first);
                continue;
            }
            const StringValue joined = Concatenate(ctx, left.first, right.first);
            held.emplace_back(joined, left.second + right.second);
        } else if (op == 1) {
            auto source = pick_value();
            const VariableHandle v = vars[random() % vars.size()];
            AssignString(ctx, source.first, v);
            model[v] = source.second;
        } else if (op == 2 && !held.empty()) {
            ReleaseIfTemporary(ctx, pick_value().first);
        } else if (op == 3 && random() % 50 == 0) {
            CompactStringStorage(ctx);
        }
        // Held values are compared after each completed step, so a text damaged by a move is
        // caught close to the operation that caused it.
        for (const auto& [value, text] : held) {
            ASSERT_EQ(StringText(ctx, value), text);
        }
    }
    for (const VariableHandle v : vars) {
        EXPECT_EQ(StringText(ctx, VariableValue(v)), model[v]);
    }
    int expected_blocks = 0;
    for (const VariableHandle v : vars) {
        // An empty text has no block and, if held, is the shared empty value without a pool entry.
        // Both expected counts therefore leave empty texts out.
        expected_blocks += model[v].empty() ? 0 : 1;
    }
    for (const auto& [value, text] : held) {
        expected_blocks += text.empty() ? 0 : 1;
    }
    EXPECT_EQ(CheckArena(ctx), expected_blocks);
    EXPECT_EQ(TemporariesInUse(ctx), std::count_if(held.begin(), held.end(), [](const auto& h) {
                  return !h.second.empty();
              }));
}

}  // namespace
}  // namespace vornik
