#pragma once
// The platform of the browser page. The display is a canvas on the page, the keys are the
// page's key-downs, and the sound goes to an AudioWorklet.
//
// Time is the virtual clock of FastTicks (2048 / 1193180 s) that the renderer has, paced by
// the audio sample clock: the clock moves on only while the main flow waits, never further
// than a short lead ahead of the samples the worklet has played, and the tone hook runs for
// each of its ticks. The k-th FastTick falls on sample floor(k * 2048 * rate / 1193180) of the
// sound, so every entry lasts its exact number of ticks and the sound equals the renderer's
// WAV. While the page waits for a key with nothing sounding and nothing timed, the clock
// stands still and the audio is suspended.
//
// The waits are asynchronous calls into the page (the build turns them into awaits), so
// the core's code paths are those of every other platform.
//
// Every key event handed to the core, and every one dropped before a wait, is kept at the
// moment of the clock at which the core saw it, as `vornik --record-keys` keeps them: the
// run's key log, which the renderer replays exactly.
#include <cstdint>
#include <deque>
#include <vector>

#include "melody/tone_clock.hpp"
#include "melody/tone_hook.hpp"
#include "platform/platform.hpp"
#include "platform/text_screen.hpp"
#include "raster/raster_state.hpp"
#include "script/key_log.hpp"

namespace vornik::web {

class WebPlatform : public Platform {
  public:
    explicit WebPlatform(std::uint32_t rate_hz);

    bool OpenGraphicsDisplay(std::string& why) override;
    void CloseGraphicsDisplay() override;
    void Present(const Canvas& canvas, const Palette& palette) override;
    void RunEnding(Canvas& canvas, const Palette& palette) override;
    // The page's display shows the text screen (vornik_draw_text_screen draws it).
    bool PresentText(const TextScreen& screen, bool needed) override;

    void DiscardQueuedKeys() override;
    PlatformEvent NextWaitEvent(bool want_system_ticks) override;
    bool TakeArrivedKeyEvent(PlatformEvent& event) override;

    void ToneOutputStarted(ToneOutput& tone) override;
    void ToneOutputStopped(ToneOutput& tone) override;
    void WaitForToneProgress(ToneOutput& tone) override;

    // The report goes to the console and the page; the key prompt is shown on the text
    // screen, and a key-down (a key, a click or a tap) on the page ends it.
    void WriteStdout(std::string_view bytes) override;
    // Notices go to the page's message line and the console.
    void WriteStderr(std::string_view bytes) override;
    bool StdinIsTerminal() override { return false; }
    bool StdoutIsTerminal() override { return false; }
    void PromptPause() override;
    void DiscardPendingKeystrokes() override;
    void WaitPromptKey() override;

    // The run has returned: the rest of its sound goes to the worklet.
    void FinishRun();

    // The picture the page shows: the one presented last, or the one the run ended with.
    Canvas shown_canvas{};
    Palette shown_palette{};
    // The run ended with the graphics display open (before its end restored the text one).
    bool ended_in_graphics = false;
    // The text screen as last presented.
    TextScreen shown_text{};
    // The key events the core saw, at their moments in timer counts, in order.
    render::KeyRecorder key_recorder{};

  private:
    bool graphics_open_ = false;
    // The page's next key event, if one has come.
    bool TakeKeyEvent(PlatformEvent& event);
    // Lets `quiet` FastTicks pass in which the tone hook only counts down, as fast as the
    // audio clock allows. False when a key-down came first (only with `keys`); the ticks that
    // passed until then have passed.
    bool PassQuietFastTicks(std::uint64_t quiet, bool keys);
    // The next FastTick: the tone hook runs on it while the output plays.
    ToneTick RunFastTick();
    // The latest FastTick the audio clock allows now.
    std::uint64_t AllowedFastTick() const;
    // Hands the worklet every sample that no later change can alter. `settled`: nothing can
    // change before the present moment any more (the output is idle, or the run is over).
    void FeedAudio(bool settled);

    // Virtual time, the tone hook and the sound.
    ToneClock clock_;
    // Samples handed to the worklet so far.
    std::uint64_t sent_samples_ = 0;
    // Key events of the page not yet handed on (the Pause key's four among them).
    std::deque<PlatformEvent> pending_keys_{};
    std::vector<std::int16_t> chunk_{};
    std::vector<std::uint8_t> rgba_{};
};

}  // namespace vornik::web
