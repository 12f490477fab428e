#include "platform/headless_platform.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vornik {

HeadlessPlatform::HeadlessPlatform(HeadlessOptions options) : options_(options) {
    if (options_.key_at_seconds) {
        // The key-down falls on the first FastTick at or after the requested moment.
        const double ticks = std::ceil(*options_.key_at_seconds * kFastTickHz);
        if (ticks <= 0.0) {
            key_tick_ = 0;
        } else if (ticks < static_cast<double>(std::numeric_limits<std::uint64_t>::max() / 2)) {
            key_tick_ = static_cast<std::uint64_t>(ticks);
        } else {
            key_tick_ = std::numeric_limits<std::uint64_t>::max() / 2;
        }
    }
}

bool HeadlessPlatform::OpenGraphicsDisplay(std::string& /*why*/) {
    display_open = true;
    return true;
}

void HeadlessPlatform::CloseGraphicsDisplay() { display_open = false; }

void HeadlessPlatform::Present(const Canvas& /*canvas*/, const Palette& /*palette*/) {}

void HeadlessPlatform::RunEnding(const Canvas& canvas, const Palette& palette) {
    if (!run_ended) {
        final_canvas = canvas;
        final_palette = palette;
        run_ended = true;
    }
}

bool HeadlessPlatform::KeyPending() const { return key_tick_ && *key_tick_ > now_fast_ticks; }

void HeadlessPlatform::DiscardQueuedKeys() {
    // A key-down whose moment has passed arrived before this wait and does not count.
    if (key_tick_ && *key_tick_ <= now_fast_ticks) {
        key_tick_.reset();
    }
}

void HeadlessPlatform::AdvanceOneTick() { ++now_fast_ticks; }

PlatformEvent HeadlessPlatform::NextWaitEvent(bool want_system_ticks) {
    for (;;) {
        const bool tone_playing = false;
        if (!want_system_ticks && !KeyPending() && !tone_playing) {
            return {PlatformEventKind::InputClosed};
        }
        if (!tone_playing) {
            // Nothing sounds: jump straight to the next moment that matters.
            std::uint64_t target = std::numeric_limits<std::uint64_t>::max();
            if (want_system_ticks) {
                target = (now_fast_ticks / kFastTicksPerSystemTick + 1) * kFastTicksPerSystemTick;
            }
            if (KeyPending() && *key_tick_ < target) {
                target = *key_tick_;
            }
            now_fast_ticks = target;
        } else {
            AdvanceOneTick();
        }
        if (key_tick_ && *key_tick_ == now_fast_ticks) {
            key_tick_.reset();
            return {PlatformEventKind::KeyDown};
        }
        if (want_system_ticks && now_fast_ticks % kFastTicksPerSystemTick == 0) {
            return {PlatformEventKind::SystemTick};
        }
    }
}

void HeadlessPlatform::ToneOutputStarted(ToneOutput& tone) { tone_ = &tone; }

void HeadlessPlatform::ToneOutputStopped(ToneOutput& /*tone*/) {}

void HeadlessPlatform::WaitForToneProgress(ToneOutput& /*tone*/) {}

void HeadlessPlatform::WriteStdout(std::string_view bytes) {
    stdout_bytes.append(bytes);
    if (options_.forward_stdout) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace vornik
