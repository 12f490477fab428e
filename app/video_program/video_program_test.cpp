/*
 * Feeds ProgressReader text cut at chosen places and compares the progress it ends up holding, for
 * well-formed lines first and then for malformed ones.
 */
#include "app/video_program/video_program.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::video_program {
namespace {

using Pieces = std::vector<std::string_view>;

// Each call starts a new reader, so no partial line carries over; the result is a copy because
// latest() refers into the local reader.
std::optional<Progress> LatestAfter(const Pieces& pieces) {
    ProgressReader reader;
    for (const std::string_view piece : pieces) {
        reader.Take(piece);
    }
    return reader.latest();
}

TEST(ProgressReader, KeepsTheLatestWholeLineAsItComesInPieces) {
    // The second piece completes "70 700" and then "140 700"; the trailing "2" has no newline, so
    // it changes nothing.
    EXPECT_EQ(LatestAfter({"0 700\n70 7", "00\n140 700\n2"}), (Progress{140, 700}));
    // A line is counted only at its newline.
    EXPECT_EQ(LatestAfter({"70 700"}), std::nullopt);
    EXPECT_EQ(LatestAfter({"7", "0", " ", "700", "\n"}), (Progress{70, 700}));
    EXPECT_EQ(LatestAfter({"700 700\n"}), (Progress{700, 700}));
    EXPECT_EQ(LatestAfter({"18446744073709551615 18446744073709551615\n"}),
              (Progress{UINT64_MAX, UINT64_MAX}));
}

TEST(ProgressReader, PassesOverLinesThatAreNotProgress) {
    // Named so that the view in `wrong` stays valid; its 72 characters before the newline exceed
    // the reader's limit of 64.
    const std::string overlong = std::string(70, '1') + " 2\n";
    const std::vector<std::string_view> wrong{
        "\n",        "70\n",
        "70 \n",     " 700\n",
        "70  700\n", "70 700 \n",
        "-1 700\n",  "+1 700\n",
        "0x1 700\n", "1 7e2\n",
        "701 700\n", "0 0\n",
        "1 2 3\n",   "18446744073709551616 18446744073709551616\n",
        overlong,
    };
    for (const std::string_view line : wrong) {
        // The good line before stays the latest, and one after is still read.
        EXPECT_EQ(LatestAfter({"1 2\n", line}), (Progress{1, 2})) << line;
        // Fails if a rejected line stayed in the buffer and ran into "3 4".
        EXPECT_EQ(LatestAfter({line, "3 4\n"}), (Progress{3, 4})) << line;
    }
}

}  // namespace
}  // namespace vornik::video_program
