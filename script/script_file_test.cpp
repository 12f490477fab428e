/*
 * Runs ReadScriptFile on real files and devices: a temporary file read whole and at its limit,
 * paths that must be refused with an exact reason, and an endless stream of zeros. It needs the
 * /proc and /dev files of Linux.
 */
#include "script/script_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vornik::render {
namespace {

TEST(ScriptFile, ReadsAWholeFile) {
    // The process id keeps test runs at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("script_file_test_" + std::to_string(getpid()));
    {
        // The inner block closes the stream, so that its bytes are in the file before it is read.
        std::ofstream out(path, std::ios::binary);
        out << "SetMode 7\nEndProgram\n";
    }
    std::string text;
    std::string why;
    EXPECT_TRUE(ReadScriptFile(path.string(), text, why)) << why;
    EXPECT_EQ(text, "SetMode 7\nEndProgram\n");

    // One byte over the limit is refused; exactly the limit is read.
    EXPECT_TRUE(ReadScriptFile(path.string(), text, why, 21)) << why;
    // The two lines are 10 + 11 = 21 bytes.
    EXPECT_FALSE(ReadScriptFile(path.string(), text, why, 20));
    EXPECT_EQ(why, "the script is longer than the limit of 20 bytes");
    std::filesystem::remove(path);
}

TEST(ScriptFile, RefusesWhatIsNotAReadableFileOrStream) {
    struct Case {
        const char* path;
        const char* why;
    };
    // The memory file opens but fails at its first read, as nothing is mapped at address 0; the
    // other two fail before any read.
    const Case cases[] = {
        {"/", "Is a directory"},
        {"/proc/self/mem", "read error: Input/output error"},
        {"/nonexistent/script", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string text = "left over";
        std::string why;
        EXPECT_FALSE(ReadScriptFile(c.path, text, why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
}

TEST(ScriptFile, AStreamOfZerosEndsAtItsFirstBlock) {
    std::string text;
    std::string why;
    ASSERT_TRUE(ReadScriptFile("/dev/zero", text, why)) << why;
    EXPECT_FALSE(text.empty());
    // A read may return less than a whole block, so only the upper bound is sure.
    EXPECT_LE(text.size(), std::size_t{64 * 1024});
    EXPECT_EQ(text.front(), '\0');
}

}  // namespace
}  // namespace vornik::render
