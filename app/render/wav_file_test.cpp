/*
 * Tests WavFile against a real file in a temporary directory. One test streams samples in mixed
 * pieces, completes and commits the file, then reads its bytes back to check the size, the header
 * and every sample; the other checks a file that was never opened.
 */
#include "app/render/wav_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vornik::render {
namespace {

class WavFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the string has to be writable and afterwards holds
        // the directory's name.
        std::string pattern = ::testing::TempDir() + "wav-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the file goes first; where a test made none,
        // this call just fails.
        std::remove((dir_ + "/out.wav").c_str());
        rmdir(dir_.c_str());
    }
    std::vector<unsigned char> Contents() const {
        std::ifstream in(dir_ + "/out.wav", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string dir_{};
};

// Samples made in the file's own room and samples handed from elsewhere, in pieces that cross
// its 64 KiB blocks: each goes to the file once, in order, behind the completed header.
TEST_F(WavFileTest, SamplesFromTheRoomAndFromElsewhereCrossTheBlocksInOrder) {
    // The 44-byte header takes the place of 22 samples, so the first block is full after 32746
    // samples and the second after 65514; the last 4486 wait for Complete.
    constexpr int kSamples = 70000;
    std::vector<std::int16_t> expected;
    WavFile wav;
    std::string why;
    ASSERT_TRUE(wav.Open(dir_ + "/out.wav", why)) << why;
    int next = 0;
    // Wraps within 16 bits: 8966 gives 32762 and 8967 gives -32767. As 7 is odd, no value repeats
    // within 65536 samples, so a shifted block would show.
    const auto value = [](int i) { return static_cast<std::int16_t>(i * 7 - 30000); };
    for (int piece = 0; next < kSamples; ++piece) {
        // Five sizes from 1000 to 13868 against two sources, so each size comes from both in turn.
        const int count = std::min(kSamples - next, 1000 + 3217 * (piece % 5));
        if (piece % 2 == 0) {
            const std::span<std::int16_t> room = wav.SampleRoom();
            ASSERT_FALSE(room.empty());
            // Piece 4 wants 13868 samples but finds room for 9444, which fills the first block
            // exactly. Piece 9, from elsewhere, runs across the end of the second.
            const int made = std::min(count, static_cast<int>(room.size()));
            for (int i = 0; i < made; ++i) {
                room[static_cast<std::size_t>(i)] = value(next + i);
                // Computed afresh, not read from the room, whose bytes TakeSamples may swap.
                expected.push_back(value(next + i));
            }
            ASSERT_TRUE(wav.TakeSamples(room.first(static_cast<std::size_t>(made))));
            next += made;
        } else {
            std::vector<std::int16_t> elsewhere;
            for (int i = 0; i < count; ++i) {
                elsewhere.push_back(value(next + i));
            }
            expected.insert(expected.end(), elsewhere.begin(), elsewhere.end());
            ASSERT_TRUE(wav.TakeSamples(elsewhere));
            next += count;
        }
    }
    ASSERT_TRUE(wav.Complete(why)) << why;
    ASSERT_TRUE(wav.Commit(why)) << why;

    const std::vector<unsigned char> file = Contents();
    ASSERT_EQ(file.size(), 44u + 2u * kSamples);
    // 140000 data bytes (0x222E0) and the RIFF size 36 more (0x22304), little-endian.
    const std::vector<unsigned char> sizes = {file[4],  file[5],  file[6],  file[7],
                                              file[40], file[41], file[42], file[43]};
    EXPECT_EQ(sizes, (std::vector<unsigned char>{0x04, 0x23, 0x02, 0x00, 0xE0, 0x22, 0x02, 0x00}));
    for (int i = 0; i < kSamples; ++i) {
        const auto at = static_cast<std::size_t>(44 + 2 * i);
        // Low byte first, whatever the machine's own order.
        const auto sample = static_cast<std::int16_t>(file[at] | (file[at + 1] << 8));
        ASSERT_EQ(sample, expected[static_cast<std::size_t>(i)]) << "sample " << i;
    }
}

// Before it is open, or once it failed, the file takes nothing and offers no room.
TEST_F(WavFileTest, AFileThatIsNotOpenTakesNothing) {
    WavFile wav;
    EXPECT_TRUE(wav.SampleRoom().empty());
    const std::vector<std::int16_t> samples(10, 1);
    EXPECT_FALSE(wav.TakeSamples(samples));
}

}  // namespace
}  // namespace vornik::render
