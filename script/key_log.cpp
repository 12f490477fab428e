/*
 * Turns key logs into text and back, and stamps live key events with the moments a replay needs.
 * Parsing and formatting share one header prefix and one table of key names, so a spelling changed
 * there changes for both. The recorder's stamps and the rounding in KeyAfterFastTick follow one
 * convention and must change together: a moment on a tick boundary belongs to the tick that ends
 * there. Parsing stops at the first bad line and returns its number and a message, without a
 * partial log.
 */
#include "script/key_log.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "melody/timer_clock.hpp"

namespace vornik::render {

namespace {

// The trailing space is part of the match: the version begins right behind it.
constexpr std::string_view kHeaderStart = "vornik key log ";

constexpr std::array<std::pair<std::string_view, KeyCode>, 9> kKeyNames{{
    {"other", KeyCode::Other},
    {"ctrl", KeyCode::Ctrl},
    {"alt", KeyCode::Alt},
    {"left-shift", KeyCode::LeftShift},
    {"right-shift", KeyCode::RightShift},
    {"insert", KeyCode::Insert},
    {"caps-lock", KeyCode::CapsLock},
    {"num-lock", KeyCode::NumLock},
    {"scroll-lock", KeyCode::ScrollLock},
}};

// A code that the table lacks is written as "other", so it reads back as KeyCode::Other. The
// returned view points at a string literal and stays valid.
std::string_view KeyName(KeyCode key) {
    for (const auto& [name, code] : kKeyNames) {
        if (code == key) {
            return name;
        }
    }
    return "other";
}

// The line's words, split at single spaces; a line with other blanks is refused by the
// callers' word checks.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    // With `<=`, a line ending in a space yields a last, empty word: "5 down other " has four
    // words and fails the check for "queued". With `<` that trailing space would pass unseen.
    while (at <= line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        words.push_back(line.substr(at, end - at));
        if (space == std::string_view::npos) {
            break;
        }
        at = space + 1;
    }
    return words;
}

// True for an empty text, so the caller tests the length of 64 as well.
bool IsLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

KeyLogResult Fail(std::uint32_t line, std::string error) {
    return {std::nullopt, line, std::move(error)};
}

}  // namespace

std::uint64_t KeyAfterFastTick(std::uint64_t moment_counts) {
    // The formula below would give 0 - 1 here, which wraps to the largest 64-bit value.
    if (moment_counts == 0) {
        return 0;
    }
    // Rounds up to whole ticks, then steps back one. At 2048 counts a tick, moments 1 to 2048 give
    // 0, and 2049 gives 1.
    return (moment_counts + kTimerCountsPerFastTick - 1) / kTimerCountsPerFastTick - 1;
}

KeyLogResult ParseKeyLog(std::string_view text, std::uint64_t horizon_counts) {
    KeyLog log;
    std::uint32_t number = 0;
    std::uint64_t last_moment = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(at, end - at);
        // Without a final newline this lands one past the text's size, which ends the loop; with
        // one it lands on the size, so no extra empty line is counted.
        at = end + 1;
        ++number;
        // Accepts lines that end in CR LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (number == 1) {
            if (!line.starts_with(kHeaderStart)) {
                return Fail(1,
                            "not a key log (its first line must begin with \"vornik key "
                            "log\")");
            }
            const std::vector<std::string_view> words = Words(line.substr(kHeaderStart.size()));
            // Compared as text, so "01" is refused too.
            if (words.empty() || words[0] != std::to_string(kKeyLogVersion)) {
                return Fail(1, "key log version '" + std::string(words.empty() ? "" : words[0]) +
                                   "' is not known (this program reads version 1)");
            }
            if (words.size() == 2 && words[1] == "scene") {
                continue;
            }
            if (words.size() == 3 && words[1] == "script" && words[2].size() == 64 &&
                IsLowerHex(words[2])) {
                log.script_sha256 = std::string(words[2]);
                continue;
            }
            return Fail(1,
                        "the header must end in \"scene\" or \"script\" and the script's "
                        "SHA-256 (64 hex digits)");
        }
        // Blank lines are skipped after being counted, so a later error still names the line as
        // the file has it.
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> words = Words(line);
        if (words.size() != 3 && words.size() != 4) {
            return Fail(number, "expected a moment, \"down\" or \"up\", and a key");
        }
        std::uint64_t moment = 0;
        const auto [stop, ec] =
            std::from_chars(words[0].data(), words[0].data() + words[0].size(), moment);
        // std::from_chars stops at the first non-digit without an error, so the end test is what
        // refuses "12x". An empty word, a minus sign or a number too large for 64 bits sets `ec`.
        if (ec != std::errc{} || stop != words[0].data() + words[0].size()) {
            return Fail(number, "'" + std::string(words[0]) +
                                    "' is not a moment (a whole number of timer counts)");
        }
        if (moment > horizon_counts) {
            return Fail(number, "moment " + std::string(words[0]) +
                                    " lies beyond the horizon of key events (" +
                                    std::to_string(horizon_counts) + " timer counts)");
        }
        // Equal moments pass and keep their order in the file.
        if (moment < last_moment) {
            return Fail(number, "moment " + std::string(words[0]) +
                                    " comes before the line above's (events are in time order)");
        }
        last_moment = moment;
        LoggedKey key{moment, {}, false};
        if (words[1] == "down") {
            key.event.kind = PlatformEventKind::KeyDown;
        } else if (words[1] == "up") {
            key.event.kind = PlatformEventKind::KeyUp;
        } else {
            return Fail(number, "'" + std::string(words[1]) + "' is neither \"down\" nor \"up\"");
        }
        bool known = false;
        for (const auto& [name, code] : kKeyNames) {
            if (words[2] == name) {
                key.event.key = code;
                known = true;
            }
        }
        if (!known) {
            return Fail(number, "unknown key '" + std::string(words[2]) +
                                    "' (other, ctrl, alt, left-shift, right-shift, insert, "
                                    "caps-lock, num-lock or scroll-lock)");
        }
        if (words.size() == 4) {
            if (words[3] != "queued") {
                return Fail(number, "unexpected text '" + std::string(words[3]) +
                                        "' after the key (only \"queued\" may follow it)");
            }
            key.queued = true;
        }
        log.keys.push_back(key);
    }
    // Only an empty text leaves the count at 0; a header alone is a valid log without keys.
    if (number == 0) {
        return Fail(1, "the key log is empty (its first line is the header)");
    }
    return {std::move(log), 0, {}};
}

// The hash is written unchecked, while ParseKeyLog accepts only 64 lower-case hex digits.
std::string FormatKeyLog(const KeyLog& log) {
    std::string text(kHeaderStart);
    text += std::to_string(kKeyLogVersion);
    text += log.script_sha256.empty() ? " scene\n" : " script " + log.script_sha256 + "\n";
    for (const LoggedKey& key : log.keys) {
        text += std::to_string(key.moment_counts);
        text += key.event.kind == PlatformEventKind::KeyUp ? " up " : " down ";
        text += KeyName(key.event.key);
        text += key.queued ? " queued\n" : "\n";
    }
    return text;
}

// The stamp is the last moment that still belongs to the current tick: on tick 5 it is 6 x 2048 =
// 12288, which KeyAfterFastTick maps back to 5.
void KeyRecorder::WaitKey(std::uint64_t now_fast_tick, const PlatformEvent& event) {
    keys_.push_back({(now_fast_tick + 1) * kTimerCountsPerFastTick, event, false});
}

void KeyRecorder::QueuedKey(std::uint64_t now_fast_tick, const PlatformEvent& event) {
    // On tick 5 this is 10240, which maps to tick 4; on tick 0 it is moment 0.
    const std::uint64_t moment_counts = now_fast_tick * kTimerCountsPerFastTick;
    // After WaitKey on tick 5 the last moment is 12288, above this event's 10240; ParseKeyLog
    // would refuse that order.
    if (!keys_.empty() && keys_.back().moment_counts > moment_counts) {
        // An event before it ended a wait on this tick (the rest of the Pause key, say, that
        // the next wait's start takes): moments never decrease, so it keeps that event's
        // moment, and the mark tells the replay that it waited in the queue all the same.
        keys_.push_back({keys_.back().moment_counts, event, true});
        return;
    }
    keys_.push_back({moment_counts, event, false});
}

}  // namespace vornik::render
