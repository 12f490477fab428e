// The real sound path through SDL's disk audio driver: the device clocks the tone hook and
// records exactly what the headless renderer writes to its WAV. Without a device the tune
// keeps its timing on the system clock.
#include "platform/sdl_audio.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "melody/melody.hpp"
#include "melody/tone_output.hpp"
#include "platform/headless_platform.hpp"
#include "runtime/context.hpp"
#include "scene/scene_script.hpp"

namespace vornik {
namespace {

// The headless platform for everything but the tone output, which goes to SdlAudio.
class AudioOnlyPlatform : public HeadlessPlatform {
  public:
    void ToneOutputStarted(ToneOutput& tone) override { audio.ToneOutputStarted(tone); }
    void ToneOutputStopped(ToneOutput& tone) override { audio.ToneOutputStopped(tone); }
    void WaitForToneProgress(ToneOutput& tone) override { audio.WaitForToneProgress(tone); }
    SdlAudio audio;
};

std::vector<std::int16_t> HeadlessRecording(std::string_view tune) {
    HeadlessPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    PlayMelody(*ctx, *MakeLiteral(*ctx, tune));
    platform.NextWaitEvent(false);
    return platform.WavSamples();
}

TEST(SdlAudio, DiskDriverRecordsTheSameSamplesAsTheRenderer) {
    // One file per test process, so that runs side by side never share a recording.
    const std::string path =
        ::testing::TempDir() + "vornik_disk_audio_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    {
        AudioOnlyPlatform platform;
        auto ctx = std::make_unique<Context>(platform);
        PlayMelody(*ctx, *MakeLiteral(*ctx, kSceneTune));
        while (ToneOutputPlaying(ctx->tone)) {
            platform.WaitForToneProgress(ctx->tone);
        }
        platform.audio.Close();
    }
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::int16_t> recorded(bytes.size() / 2);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        recorded[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    const std::vector<std::int16_t> expected = HeadlessRecording(kSceneTune);
    // The last C sounds up to tick 2128, sample 175324; the device may close anywhere in the
    // silent gap after it. Up to there both recordings agree, and beyond it both are silent.
    ASSERT_EQ(expected.size(), 179359u);
    ASSERT_GE(recorded.size(), 175324u);
    const std::size_t common = std::min(recorded.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + common, recorded.begin()));
    for (std::size_t i = common; i < recorded.size(); ++i) {
        ASSERT_EQ(recorded[i], 0) << i;
    }
    for (std::size_t i = common; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], 0) << i;
    }
    std::remove(path.c_str());
}

// The keeper ends SDL's audio some time after the output has gone idle.
bool SdlAudioEndsWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(SdlAudio, IdleOutputEndsSdlsAudioAndTheNextTuneBringsItBack) {
    const std::string path =
        ::testing::TempDir() + "vornik_idle_audio_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    AudioOnlyPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    for (int tune = 0; tune < 2; ++tune) {
        PlayMelody(*ctx, *MakeLiteral(*ctx, "mb l32 c d"));
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "tune " << tune;
        while (ToneOutputPlaying(ctx->tone)) {
            platform.WaitForToneProgress(ctx->tone);
        }
        EXPECT_TRUE(SdlAudioEndsWithin(std::chrono::seconds(2))) << "tune " << tune;
    }
    platform.audio.Close();
    std::remove(path.c_str());
}

TEST(SdlAudio, WithoutADeviceTheTuneKeepsItsTimingOnTheSystemClock) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOnlyPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    const auto start = std::chrono::steady_clock::now();
    // Foreground, two Legato notes of 100 units: 150 ticks each. The call returns when the
    // first has one tick left and only the second waits: tick 150, 257 ms after the start.
    // The output stops itself on tick 301, 516 ms after the start.
    PlayMelody(*ctx, *MakeLiteral(*ctx, "mf ml l8 c c"));
    const auto returned = std::chrono::steady_clock::now() - start;
    EXPECT_GE(returned, std::chrono::microseconds(257000));
    EXPECT_LT(returned, std::chrono::milliseconds(450));
    while (ToneOutputPlaying(ctx->tone)) {
        platform.WaitForToneProgress(ctx->tone);
    }
    const auto stopped = std::chrono::steady_clock::now() - start;
    EXPECT_GE(stopped, std::chrono::microseconds(516000));
    EXPECT_LT(stopped, std::chrono::milliseconds(800));
    platform.audio.Close();
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace vornik
