#pragma once
// Persistent settings of the melody language and the state of the background tone output.
#include <array>
#include <cstdint>
#include <mutex>

namespace vornik {

enum class Articulation : std::uint8_t { Legato = 1, Staccato = 2, Normal = 3 };
enum class PlayMode : std::uint8_t { Foreground = 0, Background = 1 };

// Pending positions of one PlayMelody call: the caller's string, its sub-strings and the
// command being retried.
constexpr std::size_t kPositionStackEntries = 6;

struct MelodyPosition {
    // Text address of the next byte to read (data area or literal store).
    std::uint32_t position = 0;
    std::uint16_t remaining = 0;
};

struct MelodyState {
    std::uint8_t tempo = 120;
    std::uint8_t default_length = 4;
    std::uint8_t octave = 4;
    Articulation articulation = Articulation::Normal;
    PlayMode play_mode = PlayMode::Foreground;
    // The sounding part of the note being executed is queued, its gap not yet.
    bool gap_pending = false;

    // State of the PlayMelody call in progress.
    std::array<MelodyPosition, kPositionStackEntries> position_stack{};
    std::uint8_t stack_depth = 0;
    // This call has queued a note or a rest.
    bool note_queued = false;
    // The command just executed found the queue full and must be read again.
    bool command_blocked = false;
};

// The note queue: a byte ring at the start of a buffer, shared with the tone hook.
constexpr std::size_t kNoteQueueBufferBytes = 256;
constexpr std::uint16_t kNoteQueueRingStart = 0;
constexpr std::uint16_t kNoteQueueRingEnd = 192;
// An entry is accepted only while no more bytes than this are used: 38 entries of 5 bytes.
constexpr std::uint16_t kNoteQueueMaxBytesUsed = 187;
constexpr std::uint16_t kNoteEntryBytes = 5;

struct NoteQueue {
    std::array<std::uint8_t, kNoteQueueBufferBytes> buffer{};
    std::uint16_t bytes_used = 0;
    std::uint16_t read_position = 0;
    std::uint16_t write_position = 0;
};

// The tone output. The main flow (producer, start, stop, busy) and the tone hook (consumer,
// on the platform's tone clock, possibly another thread) share it; `lock` stands for
// "interrupts disabled": every field below is read and written only while it is held.
struct ToneOutput {
    std::mutex lock{};

    NoteQueue queue{};
    // Entries of kind 1 queued and not yet started; the one count of kind-1 entries (the
    // queue's header held a copy of it, which nothing needs).
    std::uint16_t notes_waiting = 0;
    // FastTicks left of the entry now sounding; 0 when none.
    std::uint16_t entry_fast_ticks_left = 0;
    // The hook runs on every FastTick.
    bool installed = false;
    // Counts down by 8 each FastTick; every 32nd tick belongs to the system timer too.
    // Starts at 8 with the program and is never reset: the first FastTick of the first
    // output is a system tick, and later outputs go on from where the last one left it.
    std::uint8_t chain_counter = 8;

    // Progress events of the hook, and the count the main flow saw when it last looked at
    // the queue: a wait for progress ends as soon as they differ.
    std::uint32_t progress_count = 0;
    std::uint32_t progress_seen = 0;
};

}  // namespace vornik
