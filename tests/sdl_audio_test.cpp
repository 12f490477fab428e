// The real sound path through SDL's disk audio driver: the device clocks the tone hook and
// records exactly what the headless renderer writes to its WAV, the main flow's waits end on
// the renderer's ticks, and tunes can start and stop any number of times. Without a device
// the tune keeps its ticks on the system clock.
#include "platform/sdl_audio.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "context/context.hpp"
#include "melody/melody.hpp"
#include "melody/tone_output.hpp"
#include "platform/headless_platform.hpp"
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

// Lets the output play until it stops by itself, as a foreground melody's wait would.
void PlayToTheEnd(Context& ctx) {
    for (;;) {
        MarkToneProgress(ctx);
        if (!ToneOutputPlaying(ctx.tone)) {
            return;
        }
        ctx.platform.WaitForToneProgress(ctx.tone);
    }
}

// SDL's disk driver writing into a file of this test process's own, so that runs side by
// side never share a recording. `delay_ms` is the driver's pause per buffer: 0 runs as fast
// as it can, larger values slower than real time.
std::string UseDiskAudio(const char* name, const char* delay_ms) {
    const std::string path =
        ::testing::TempDir() + "vornik_" + name + "_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", delay_ms, 1);
    return path;
}

std::vector<std::int16_t> ReadRecording(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::int16_t> recorded(bytes.size() / 2);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        recorded[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    std::remove(path.c_str());
    return recorded;
}

// The recording holds the expected samples and then only silence (the device runs on after
// the sound for up to a few buffers). Before them SDL may have written whole buffers of
// silence of its own, while the device was opened and not yet started. Returns the first
// sample of the recording that differs, or npos.
std::size_t FirstDifference(const std::vector<std::int16_t>& expected,
                            const std::vector<std::int16_t>& recorded) {
    constexpr std::size_t kDeviceBufferSamples = 512;
    const auto first_sound = [](const std::vector<std::int16_t>& samples) {
        return static_cast<std::size_t>(
            std::find_if(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; }) -
            samples.begin());
    };
    std::size_t start = 0;
    const std::size_t expected_sound = first_sound(expected);
    const std::size_t recorded_sound = first_sound(recorded);
    if (recorded_sound > expected_sound && recorded_sound < recorded.size()) {
        start = (recorded_sound - expected_sound) / kDeviceBufferSamples * kDeviceBufferSamples;
    }
    for (std::size_t i = start; i < recorded.size(); ++i) {
        const std::int16_t want =
            i - start < expected.size() ? expected[i - start] : std::int16_t{0};
        if (recorded[i] != want) {
            return i;
        }
    }
    for (std::size_t i = recorded.size() - start; i < expected.size(); ++i) {
        if (expected[i] != 0) {
            return i + start;
        }
    }
    return std::string::npos;
}

// The tune through the disk driver at `volume_percent`; `recorded_file` tells whether a
// device wrote a recording at all.
std::vector<std::int16_t> DiskRecording(int volume_percent, bool& recorded_file,
                                        std::string_view tune = kSceneTune) {
    const std::string path = UseDiskAudio("disk_audio", "10");
    {
        AudioOnlyPlatform platform;
        platform.audio.SetVolume(volume_percent);
        auto ctx = std::make_unique<Context>(platform);
        PlayMelody(*ctx, *MakeLiteral(*ctx, tune));
        PlayToTheEnd(*ctx);
        platform.audio.Close();
    }
    recorded_file = std::ifstream(path).is_open();
    return ReadRecording(path);
}

std::vector<std::int16_t> RendererTune() {
    HeadlessPlatform headless;
    auto ctx = std::make_unique<Context>(headless);
    PlayMelody(*ctx, *MakeLiteral(*ctx, kSceneTune));
    headless.NextWaitEvent(false);
    return headless.WavSamples();
}

TEST(SdlAudio, DiskDriverRecordsTheSameSamplesAsTheRenderer) {
    bool recorded_file = false;
    const std::vector<std::int16_t> recorded = DiskRecording(100, recorded_file);
    const std::vector<std::int16_t> expected = RendererTune();
    // The last C sounds up to tick 2128, sample 175324; the device may close anywhere in the
    // silent gap after it.
    ASSERT_EQ(expected.size(), 179359u);
    ASSERT_GE(recorded.size(), 175324u);
    EXPECT_EQ(FirstDifference(expected, recorded), std::string::npos);
}

// At 30 per cent every sample is the renderer's times 30 / 100, cut toward zero; at 0 no
// device is opened and nothing is recorded.
TEST(SdlAudio, VolumeScalesEverySampleAndZeroOpensNoDevice) {
    bool recorded_file = false;
    const std::vector<std::int16_t> recorded = DiskRecording(30, recorded_file);
    std::vector<std::int16_t> expected = RendererTune();
    for (std::int16_t& sample : expected) {
        sample = static_cast<std::int16_t>(sample * 30 / 100);
    }
    ASSERT_GE(recorded.size(), 175324u);
    EXPECT_EQ(FirstDifference(expected, recorded), std::string::npos);

    DiskRecording(0, recorded_file, "l64 c");
    EXPECT_FALSE(recorded_file);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// A key wait of the main flow (no key comes) for up to `limit`, or until `done()`; returns
// whether `done()` came true.
template <class Done>
bool WaitForKeys(SdlAudio& audio, std::chrono::steady_clock::duration limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        audio.Advance(ClockWait::Keys);
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pollfd wake{audio.WakeFd(), POLLIN, 0};
        poll(&wake, 1, 5);
    }
}

// In a key wait the device closes, and SDL's audio ends with it, once the idle output's
// sound has been played.
bool SdlAudioEndsWithin(SdlAudio& audio, std::chrono::milliseconds limit) {
    return WaitForKeys(audio, limit, [&audio] {
        return SDL_WasInit(SDL_INIT_AUDIO) == 0 && !audio.DeviceActive();
    });
}

// A foreground melody returns on the tick on which the output stops being busy, and the cut
// right after it falls on that tick: the recording ends exactly where the renderer's does.
// Each script of the table has a state that lasts a single tick: the busy answer false for
// one tick before the next note loads, or room in the full queue for one tick.
TEST(SdlAudio, ForegroundMelodyReturnsOnTheRenderersTick) {
    struct Case {
        const char* tune;
        std::size_t samples;  // FastTickSample of the return tick, worked out by hand
    };
    const Case cases[] = {
        // Two Legato eighths of 100 units, 150 ticks each: the first has one tick left on
        // tick 150 with the second still to load; floor(150 * 98304000 / 1193180) = 12358.
        {"mf ml l8 c c", 12358},
        // Normal eighths: 87 units (130 ticks) of sound and a gap of 12 units (18 ticks); a
        // gap is no waiting note, so the call returns on the first sound's last tick, 130.
        {"mf l8 c c", 10710},
        // Legato sixty-fourths at tempo 255, 5 units (7 ticks) each, loaded on ticks 1, 8,
        // 15, 22 and 29: the fourth has one tick left on tick 28 with only the fifth waiting.
        {"mf ml t255 l64 cdcdc", 2306},
        // 40 such notes: the queue holds 38, so the 39th and 40th wait for room (ticks 1 and
        // 8); the 39th, loaded on tick 267, has one tick left on tick 273.
        {"mf ml t255 l64 cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", 22491},
        // Staccato at tempo 255, length 16 (23 units): sounds of 25 ticks and gaps of 7, a
        // rest of 34, so e loads on tick 67 with only g waiting, and the cut on its last tick
        // but one, 91, falls while it sounds.
        {"mf ms t255 l16 c p16 e g", 7497},
    };
    for (const Case& c : cases) {
        HeadlessPlatform headless;
        auto expected_ctx = std::make_unique<Context>(headless);
        PlayMelody(*expected_ctx, *MakeLiteral(*expected_ctx, c.tune));
        StopToneOutput(*expected_ctx);
        const std::vector<std::int16_t> expected = headless.WavSamples();
        EXPECT_EQ(expected.size(), c.samples) << c.tune;

        // Slower than real time: the main flow's answers have room even on a busy machine.
        const std::string path = UseDiskAudio("foreground", "20");
        {
            AudioOnlyPlatform platform;
            auto ctx = std::make_unique<Context>(platform);
            PlayMelody(*ctx, *MakeLiteral(*ctx, c.tune));
            StopToneOutput(*ctx);
            // The cut's sound plays out in a key wait (the run's end would fade it out where
            // the device stands), and the idle device closes.
            EXPECT_TRUE(SdlAudioEndsWithin(platform.audio, std::chrono::seconds(2))) << c.tune;
            platform.audio.Close();
        }
        const std::vector<std::int16_t> recorded = ReadRecording(path);
        EXPECT_EQ(FirstDifference(expected, recorded), std::string::npos) << c.tune;
    }
}

bool SdlAudioStartsWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(SdlAudio, IdleOutputEndsSdlsAudioOnlyInAKeyWaitAndTheNextTuneBringsItBack) {
    const std::string path = UseDiskAudio("idle_audio", "0");
    AudioOnlyPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    for (int tune = 0; tune < 2; ++tune) {
        PlayMelody(*ctx, *MakeLiteral(*ctx, "mb l32 c d"));
        // The device opens once the main flow waits.
        PlayToTheEnd(*ctx);
        // The clock is the timer of whatever the main flow does next: it stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(SdlAudioStartsWithin(std::chrono::seconds(2))) << "tune " << tune;
        EXPECT_TRUE(SdlAudioEndsWithin(platform.audio, std::chrono::seconds(2))) << "tune " << tune;
        EXPECT_FALSE(platform.audio.DeviceActive());
    }
    platform.audio.Close();
    std::remove(path.c_str());
}

// A second tune after a key wait long enough for the idle device to close: the device opens
// again and goes on from the clock's tick. SDL's disk driver starts its file afresh on every
// open, so the recording is the second device's alone: it holds the renderer's sound of the
// same run (the same tunes, the key on the same tick) from the tick the device opened on,
// the second tune's first note whole.
TEST(SdlAudio, SecondTuneAfterTheIdleDeviceClosedSoundsAsTheRenderers) {
    const std::string path = UseDiskAudio("second_tune", "10");
    std::uint64_t key_fast_tick = 0;
    {
        AudioOnlyPlatform platform;
        auto ctx = std::make_unique<Context>(platform);
        PlayMelody(*ctx, *MakeLiteral(*ctx, "mb l32 c d"));
        PlayToTheEnd(*ctx);
        ASSERT_TRUE(SdlAudioEndsWithin(platform.audio, std::chrono::seconds(2)));
        key_fast_tick = platform.audio.now_fast_tick();
        PlayMelody(*ctx, *MakeLiteral(*ctx, kSceneTune));
        PlayToTheEnd(*ctx);
        platform.audio.Close();
    }
    // The first tune stops on tick 2 * 47 + 1; the key wait lasted longer.
    ASSERT_GT(key_fast_tick, 95u);
    HeadlessOptions options;
    options.key_events.push_back({key_fast_tick, PlatformEvent{PlatformEventKind::KeyDown}});
    HeadlessPlatform headless(options);
    auto ctx = std::make_unique<Context>(headless);
    PlayMelody(*ctx, *MakeLiteral(*ctx, "mb l32 c d"));
    PlayToTheEnd(*ctx);
    ASSERT_EQ(headless.NextWaitEvent(false).kind, PlatformEventKind::KeyDown);
    ASSERT_EQ(headless.now_fast_ticks(), key_fast_tick);
    PlayMelody(*ctx, *MakeLiteral(*ctx, kSceneTune));
    PlayToTheEnd(*ctx);
    const std::vector<std::int16_t> whole = headless.WavSamples();
    const std::vector<std::int16_t> expected(
        whole.begin() + static_cast<std::ptrdiff_t>(FastTickSample(key_fast_tick)), whole.end());

    const std::vector<std::int16_t> recorded = ReadRecording(path);
    ASSERT_GE(recorded.size(), 175324u);
    EXPECT_EQ(FirstDifference(expected, recorded), std::string::npos);
}

// For a process that ends next, a cut mid-tune leaves the device open (paused, so that the
// callback never runs again) once the fade is with it: the recording ends in the fade and
// silence, and SDL can still close the device afterwards. So it does when the run ends on a
// key and the sound fades out where the device plays, before the cut's own fade.
TEST(SdlAudio, CloseForExitLeavesTheDeviceOnceTheCutHasFaded) {
    for (const bool fade_where_the_device_plays : {false, true}) {
        const std::string path = UseDiskAudio("exit_cut", "10");
        {
            AudioOnlyPlatform platform;
            auto ctx = std::make_unique<Context>(platform);
            PlayMelody(*ctx, *MakeLiteral(*ctx, kSceneTune));
            ASSERT_TRUE(WaitForKeys(platform.audio, std::chrono::seconds(2),
                                    [] { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }));
            WaitForKeys(platform.audio, std::chrono::milliseconds(300), [] { return false; });
            platform.audio.BeginClose(fade_where_the_device_plays);
            EXPECT_TRUE(platform.audio.CloseForExit());
            EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        }
        // What the process's end would do; SDL writes out the recording as it closes.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        const std::vector<std::int16_t> recorded = ReadRecording(path);
        const auto last_sound =
            std::find_if(recorded.rbegin(), recorded.rend(), [](std::int16_t v) { return v != 0; });
        ASSERT_NE(last_sound, recorded.rend());
        const auto sound_samples = static_cast<std::size_t>(recorded.rend() - last_sound);
        EXPECT_LT(sound_samples, 175324u) << "the tune was cut";
        // The fade's last eight samples stay below a tenth of the amplitude (8192); a buffer
        // cut off at full level would end at about 8192.
        ASSERT_GE(sound_samples, 8u);
        for (std::size_t i = sound_samples - 8; i < sound_samples; ++i) {
            EXPECT_LT(std::abs(recorded[i]), 819)
                << "sample " << i << ", fade where the device plays "
                << fade_where_the_device_plays;
        }
    }
}

// With no device open the run's end lets the keeper go at once, also while the clock follows
// the system clock for a muted tune: Close then only joins it, and neither waits for the other.
TEST(SdlAudio, BeginCloseWithoutADeviceLetsCloseReturnAtOnce) {
    for (const int volume_percent : {100, 0}) {
        AudioOnlyPlatform platform;
        platform.audio.SetVolume(volume_percent);
        auto ctx = std::make_unique<Context>(platform);
        if (volume_percent == 0) {
            PlayMelody(*ctx, *MakeLiteral(*ctx, "mb l4 c d e"));
            EXPECT_FALSE(platform.audio.DeviceActive());
        }
        platform.audio.BeginClose(false);
        const auto start = std::chrono::steady_clock::now();
        platform.audio.Close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400))
            << "volume " << volume_percent;
    }
}

// Starting and cutting tunes in every phase of the device (opening, playing, fading, idle,
// closing) never hangs: neither side waits for the other while holding what it needs.
TEST(SdlAudio, ThousandRestartsFinish) {
    const std::string path = UseDiskAudio("restarts", "0");
    AudioOnlyPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    for (int i = 0; i < 1000; ++i) {
        PlayMelody(*ctx, *MakeLiteral(*ctx, "mb ml t255 l64 c"));
        switch (i % 4) {
            case 0:
                StopToneOutput(*ctx);  // cut at once
                break;
            case 1:
                PlayToTheEnd(*ctx);  // stops by itself
                break;
            case 2:
                PlayToTheEnd(*ctx);
                // idle: the device may close
                WaitForKeys(platform.audio, std::chrono::microseconds(i % 7 * 300),
                            [] { return false; });
                break;
            default:
                MarkToneProgress(*ctx);
                platform.WaitForToneProgress(ctx->tone);
                StopToneOutput(*ctx);
                break;
        }
    }
    StopToneOutput(*ctx);
    platform.audio.Close();
    EXPECT_FALSE(ToneOutputPlaying(ctx->tone));
    std::remove(path.c_str());
}

// Without a device, or muted, the tune keeps its ticks on the system clock.
void ExpectTicksOnTheSystemClock(int volume_percent) {
    AudioOnlyPlatform platform;
    platform.audio.SetVolume(volume_percent);
    auto ctx = std::make_unique<Context>(platform);
    const auto start = std::chrono::steady_clock::now();
    // Foreground, two Legato notes of 100 units: 150 ticks each. The call returns when the
    // first has one tick left and only the second waits: tick 150, 257 ms after the start,
    // never earlier. The hook's chain counter tells the tick: 8 - 150 * 8 = 88 modulo 256.
    PlayMelody(*ctx, *MakeLiteral(*ctx, "mf ml l8 c c"));
    const auto returned = std::chrono::steady_clock::now() - start;
    EXPECT_GE(returned, std::chrono::microseconds(257000));
    EXPECT_EQ(ctx->tone.entry_fast_ticks_left, 1u);
    EXPECT_EQ(ctx->tone.notes_waiting, 1u);
    EXPECT_EQ(ctx->tone.queue.bytes_used, 5u);
    EXPECT_EQ(ctx->tone.chain_counter, 88u);
    EXPECT_TRUE(ToneOutputPlaying(ctx->tone));
    // The output stops itself on tick 301, 516 ms after the start.
    PlayToTheEnd(*ctx);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(516000));
    platform.audio.Close();
}

TEST(SdlAudio, WithoutADeviceTheTuneKeepsItsTicksOnTheSystemClock) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ExpectTicksOnTheSystemClock(100);
    unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlAudio, MutedTheTuneKeepsItsTicksOnTheSystemClock) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ExpectTicksOnTheSystemClock(0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace vornik
