#include "web/web_platform.hpp"

#include <emscripten.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

#include "melody/timer_clock.hpp"
#include "melody/tone_hook.hpp"

// The page's side of the platform: `Module.page`, set up by page.js.
// clang-format off
EM_JS(void, web_show_graphics, (int on), { Module.page.showGraphics(on !== 0); });
EM_JS(void, web_show_text_screen, (), {
    if (Module.page.showTextScreen) {
        Module.page.showTextScreen();
    }
});
EM_JS(void, web_present, (const std::uint8_t* rgba, int width, int height, std::uint32_t border), {
    Module.page.present(HEAPU8.slice(rgba, rgba + width * height * 4), width, height, border);
});
EM_JS(void, web_stdout, (const char* bytes, int count), {
    Module.page.stdout(HEAPU8.slice(bytes, bytes + count));
});
EM_JS(void, web_stderr, (const char* bytes, int count), {
    Module.page.stderr(HEAPU8.slice(bytes, bytes + count));
});
EM_JS(void, web_discard_keys, (), { Module.page.discardKeys(); });
// 0 when no key event waits, else 1 for a key-down and 2 for a key-up, with the key's code
// (KeyboardEvent.code) in `code`.
EM_JS(int, web_take_key_event, (char* code, int size), {
    const event = Module.page.takeKeyEvent();
    if (!event) {
        return 0;
    }
    stringToUTF8(event.code, code, size);
    return event.down ? 1 : 2;
});
EM_JS(int, web_key_pending, (), { return Module.page.keyPending() ? 1 : 0; });
EM_JS(int, web_cancelled, (), { return Module.page.cancelled() ? 1 : 0; });
EM_JS(double, web_allowed_samples, (), { return Module.page.allowedSamples(); });
EM_JS(void, web_audio_push, (const std::int16_t* samples, int count), {
    Module.page.audioPush(HEAP16.slice(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, web_audio_settled, (), { Module.page.audioSettled(); });
EM_ASYNC_JS(void, web_wait_clock, (int keys, double target_sample), {
    await Module.page.waitClock(keys !== 0, target_sample);
});
EM_ASYNC_JS(void, web_wait_key, (), { await Module.page.waitKey(); });
// The key prompt after a run-time error: the page says that it waits (1) or no more (0).
EM_JS(void, web_prompt_waits, (int on), { Module.page.promptWaits(on !== 0); });
EM_ASYNC_JS(void, web_pause, (int ms), { await Module.page.pause(ms); });
// clang-format on

namespace vornik::web {
namespace {

// The keys that the keyboard hook tells apart, by the page's names for them.
KeyCode KeyOfCode(std::string_view code) {
    struct Named {
        std::string_view code;
        KeyCode key;
    };
    static constexpr Named kKeys[] = {
        {"ControlLeft", KeyCode::Ctrl},    {"ControlRight", KeyCode::Ctrl},
        {"AltLeft", KeyCode::Alt},         {"AltRight", KeyCode::Alt},
        {"ShiftLeft", KeyCode::LeftShift}, {"ShiftRight", KeyCode::RightShift},
        {"Insert", KeyCode::Insert},       {"CapsLock", KeyCode::CapsLock},
        {"NumLock", KeyCode::NumLock},     {"ScrollLock", KeyCode::ScrollLock},
    };
    for (const Named& named : kKeys) {
        if (named.code == code) {
            return named.key;
        }
    }
    return KeyCode::Other;
}

// The prompt's pause before its key, as the window has it: a key pressed as the error came
// is not taken for the answer.
constexpr int kPromptPauseMs = 200;

// Samples rendered per hand-over at most: about 85 ms at 48 kHz.
constexpr std::size_t kChunkSamples = 4096;
constexpr std::uint64_t kNoTick = std::numeric_limits<std::uint64_t>::max();

}  // namespace

WebPlatform::WebPlatform(std::uint32_t rate_hz) : clock_(rate_hz) {
    chunk_.resize(kChunkSamples);
}

bool WebPlatform::OpenGraphicsDisplay(std::string& /*why*/) {
    graphics_open_ = true;
    web_show_graphics(1);
    return true;
}

void WebPlatform::CloseGraphicsDisplay() {
    graphics_open_ = false;
    web_show_graphics(0);
}

bool WebPlatform::PresentText(const TextScreen& screen, bool /*needed*/) {
    shown_text = screen;
    if (web_cancelled() == 0) {
        web_show_text_screen();
    }
    return true;
}

void WebPlatform::Present(const Canvas& canvas, const Palette& palette) {
    shown_canvas = canvas;
    shown_palette = palette;
    if (web_cancelled() != 0) {
        return;
    }
    std::uint32_t colours[16] = {};
    for (std::size_t i = 0; i < 16; ++i) {
        colours[i] = ShownColour(palette, palette.registers[i]);
    }
    const std::span<const std::uint8_t> page = canvas.VisiblePage();
    rgba_.resize(page.size() * 4);
    std::size_t at = 0;
    for (const std::uint8_t pixel : page) {
        const std::uint32_t rgb = colours[pixel & 15];
        rgba_[at++] = static_cast<std::uint8_t>(rgb >> 16);
        rgba_[at++] = static_cast<std::uint8_t>(rgb >> 8);
        rgba_[at++] = static_cast<std::uint8_t>(rgb);
        rgba_[at++] = 0xFF;
    }
    web_present(rgba_.data(), canvas.Width(), canvas.Height(),
                ShownColour(palette, palette.border));
}

void WebPlatform::RunEnding(Canvas& canvas, const Palette& palette) {
    shown_canvas = canvas;
    shown_palette = palette;
    ended_in_graphics = graphics_open_;
}

void WebPlatform::DiscardQueuedKeys() {
    // A replay drops an event whose FastTick lies before the clock's. At tick 0 none does,
    // and a dropped event changes nothing in the run: it is not kept then.
    const std::uint64_t now = clock_.now_fast_tick();
    PlatformEvent dropped{};
    while (TakeKeyEvent(dropped)) {
        if (now > 0) {
            key_recorder.QueuedKey(now, dropped);
        }
    }
    web_discard_keys();
}

bool WebPlatform::TakeKeyEvent(PlatformEvent& event) {
    if (pending_keys_.empty()) {
        char code[32] = {};
        const int kind = web_take_key_event(code, sizeof code);
        if (kind == 0) {
            return false;
        }
        const PlatformEventKind down_or_up =
            kind == 1 ? PlatformEventKind::KeyDown : PlatformEventKind::KeyUp;
        if (std::string_view(code) == "Pause") {
            if (down_or_up == PlatformEventKind::KeyDown) {
                pending_keys_.insert(pending_keys_.end(), kPauseKeyEvents.begin(),
                                     kPauseKeyEvents.end());
            }
        } else {
            pending_keys_.push_back({down_or_up, KeyOfCode(code)});
        }
        if (pending_keys_.empty()) {
            return false;
        }
    }
    event = pending_keys_.front();
    pending_keys_.pop_front();
    return true;
}

bool WebPlatform::TakeArrivedKeyEvent(PlatformEvent& event) {
    if (!TakeKeyEvent(event)) {
        return false;
    }
    key_recorder.QueuedKey(clock_.now_fast_tick(), event);
    return true;
}

std::uint64_t WebPlatform::AllowedFastTick() const {
    if (web_cancelled() != 0) {
        return kNoTick;
    }
    const double samples = web_allowed_samples();
    if (samples < 0.0) {
        return 0;
    }
    // The last FastTick whose sample lies at or before the allowed one.
    const auto allowed = static_cast<std::uint64_t>(samples);
    const std::uint64_t units_per_fast_tick =
        std::uint64_t{kTimerCountsPerFastTick} * clock_.rate_hz();
    return ((allowed + 1) * kTimerInputHz + units_per_fast_tick - 1) / units_per_fast_tick - 1;
}

bool WebPlatform::PassQuietFastTicks(std::uint64_t quiet, bool keys) {
    const std::uint64_t last_quiet = clock_.now_fast_tick() + quiet;
    for (;;) {
        const std::uint64_t allowed = AllowedFastTick();
        // The quiet ticks the clock allows pass now; the hook only counts down in them.
        const std::uint64_t reach = std::min(allowed, last_quiet);
        if (reach > clock_.now_fast_tick()) {
            clock_.PassQuietFastTicks(reach - clock_.now_fast_tick());
            FeedAudio(false);
        }
        if (allowed > last_quiet) {
            return true;
        }
        if (keys && (!pending_keys_.empty() || web_key_pending() != 0)) {
            return false;
        }
        web_wait_clock(keys ? 1 : 0,
                       static_cast<double>(FastTickSample(last_quiet + 1, clock_.rate_hz())));
    }
}

ToneTick WebPlatform::RunFastTick() {
    const ToneTick tick = clock_.RunFastTick();
    FeedAudio(false);
    return tick;
}

void WebPlatform::FeedAudio(bool settled) {
    if (web_cancelled() != 0) {
        return;
    }
    const std::uint64_t end = clock_.FinalSampleEnd();
    while (sent_samples_ < end) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - sent_samples_, kChunkSamples));
        const std::span<std::int16_t> out(chunk_.data(), count);
        clock_.RenderFinal(sent_samples_, out);
        web_audio_push(chunk_.data(), static_cast<int>(count));
        sent_samples_ += count;
    }
    if (settled) {
        web_audio_settled();
    }
}

PlatformEvent WebPlatform::NextWaitEvent(bool want_system_ticks) {
    const ClockWait wait = want_system_ticks ? ClockWait::SystemTicks : ClockWait::Keys;
    for (;;) {
        if (web_cancelled() != 0) {
            return {PlatformEventKind::InputClosed};
        }
        PlatformEvent key{};
        if (TakeKeyEvent(key)) {
            key_recorder.WaitKey(clock_.now_fast_tick(), key);
            return key;
        }
        if (!clock_.Playing() && !want_system_ticks) {
            // Nothing sounds and nothing is timed: the clock stands still until a key.
            FeedAudio(true);
            web_wait_key();
            continue;
        }
        if (PassQuietFastTicks(clock_.QuietFastTicks(wait), true) &&
            clock_.WaitEnds(wait, RunFastTick())) {
            return {PlatformEventKind::SystemTick};
        }
    }
}

void WebPlatform::ToneOutputStarted(ToneOutput& tone) {
    clock_.OutputStarted(tone);
}

void WebPlatform::ToneOutputStopped(ToneOutput& /*tone*/) {
    clock_.OutputCut();
}

void WebPlatform::WaitForToneProgress(ToneOutput& tone) {
    // The main flow stands still while the ticks without progress pass, and one more.
    if (ToneOutputPlaying(tone)) {
        PassQuietFastTicks(clock_.QuietFastTicks(ClockWait::Progress), false);
        RunFastTick();
    }
}

void WebPlatform::FinishRun() {
    FeedAudio(true);
}

void WebPlatform::PromptPause() {
    // The sound was cut as the run began to end: all of it goes to the worklet now.
    FeedAudio(true);
    if (web_cancelled() == 0) {
        web_pause(kPromptPauseMs);
    }
}

void WebPlatform::DiscardPendingKeystrokes() {
    web_discard_keys();
    pending_keys_.clear();
}

void WebPlatform::WaitPromptKey() {
    // Any key-down ends the prompt (a click or a tap on the display is one); releases, and
    // the key-ups of keys pressed before it, do not. A new run or a closed page ends it too.
    web_prompt_waits(1);
    PlatformEvent event{};
    while (web_cancelled() == 0) {
        if (!TakeKeyEvent(event)) {
            web_wait_key();
        } else if (event.kind == PlatformEventKind::KeyDown) {
            break;
        }
    }
    pending_keys_.clear();
    web_prompt_waits(0);
}

void WebPlatform::WriteStdout(std::string_view bytes) {
    web_stdout(bytes.data(), static_cast<int>(bytes.size()));
}

void WebPlatform::WriteStderr(std::string_view bytes) {
    web_stderr(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace vornik::web
