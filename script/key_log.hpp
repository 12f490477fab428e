#pragma once
// The key log: the key events of a run at their virtual moments, as a small text file, so
// that a live session can be replayed by the renderer exactly.
//
//     vornik key log 1 script 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//     1193984 down other
//     1241088 up other
//
// The header names the format's version and what the keys were pressed for: "script" and
// the SHA-256 of the script's bytes in lower-case hex, or "scene" for the built-in scene.
// Each further line is one event: its moment in timer counts (1193180 a second) since the
// start of the run, "down" or "up", and the key, by the names the keyboard hook tells apart
// (other, ctrl, alt, left-shift, right-shift, insert, caps-lock, num-lock, scroll-lock; the
// Pause key is ctrl then num-lock), and "queued" after the key for an event that the run
// took from the queue at its moment's tick (see LoggedKey). Moments never decrease. An
// event comes after the tone hook of the last FastTick that begins before its moment; one
// at moment 0 comes before every wait.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::render {

constexpr int kKeyLogVersion = 1;

struct LoggedKey {
    std::uint64_t moment_counts = 0;
    PlatformEvent event{};
    // The event waited in the keyboard's queue when an event before it ended a wait on the
    // same tick: the next look at the keys on that tick (a wait's start, a tune's key poll)
    // takes it, as one on the tick before would be, and a wait does not end on it.
    bool queued = false;
    friend bool operator==(const LoggedKey& a, const LoggedKey& b) {
        return a.moment_counts == b.moment_counts && a.event.kind == b.event.kind &&
               a.event.key == b.event.key && a.queued == b.queued;
    }
};

struct KeyLog {
    // The script's SHA-256 in lower-case hex; empty for the built-in scene.
    std::string script_sha256{};
    std::vector<LoggedKey> keys{};
};

struct KeyLogResult {
    std::optional<KeyLog> log{};
    std::uint32_t error_line = 0;  // with an error: the line it is on (1 is the header)
    std::string error{};
};

// Reads a key log; a moment beyond `horizon_counts` is an error, as is anything that is not
// of the format.
KeyLogResult ParseKeyLog(std::string_view text, std::uint64_t horizon_counts);

// The log as text, a line each.
std::string FormatKeyLog(const KeyLog& log);

// The FastTick after whose hook the event at `moment_counts` comes (0 for moment 0).
std::uint64_t KeyAfterFastTick(std::uint64_t moment_counts);

// The log a live run keeps as its platform hands keys to the core: each event is stamped with
// the moment at which a replay's virtual keyboard hands the same event over at the same call
// of the core. Every live platform records through this, so that their logs agree.
class KeyRecorder {
  public:
    // An event that ends a wait while the clock stands on FastTick `now_fast_tick`: a
    // replay's wait hands over an event of the clock's own FastTick, before the next tick
    // runs, so its moment lies within the next tick.
    void WaitKey(std::uint64_t now_fast_tick, const PlatformEvent& event);
    // An event taken from the queue (by a key poll or a wait's start, or dropped there) while
    // the clock stands on FastTick `now_fast_tick`: a replay takes an event of the tick before
    // the clock's, one that came after that tick's hook.
    void QueuedKey(std::uint64_t now_fast_tick, const PlatformEvent& event);
    const std::vector<LoggedKey>& keys() const { return keys_; }

  private:
    std::vector<LoggedKey> keys_{};
};

}  // namespace vornik::render
