#include "melody/melody.hpp"

#include <array>
#include <string>

#include "commands/scanner.hpp"
#include "keys/key_events.hpp"
#include "melody/tone_output.hpp"
#include "runtime/error.hpp"

namespace vornik {
namespace {

// Ranges of the arguments (after keeping their low 8 bits).
constexpr std::uint8_t kHighestOctave = 6;
// The largest length number, that of the shortest note: a 64th.
constexpr std::uint8_t kLargestLengthNumber = 64;
constexpr std::uint8_t kLowestTempo = 32;
constexpr std::uint8_t kHighestNoteNumber = 84;
constexpr std::uint8_t kSemitonesPerOctave = 12;
// DurationUnits (1/400 s) of a whole note at a tempo of one quarter note a minute:
// 4 quarters x 60 s x 400 units.
constexpr std::uint32_t kWholeNoteUnitsAtTempo1 = 96000;

// Octave 6, from which every other octave is divided down.
constexpr std::array<std::uint16_t, kSemitonesPerOctave> kOctave6Hz = {
    4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};

// Semitones of the natural notes A to G.
constexpr std::array<std::uint8_t, 7> kNaturalSemitone = {10, 12, 1, 3, 5, 6, 8};

std::uint8_t LowByte(std::int16_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xFF);
}

// A required argument's low 8 bits, which must lie in lowest .. highest.
std::uint8_t RequireInRange(Argument argument, char command, std::uint8_t lowest,
                            std::uint8_t highest) {
    const std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
    if (!argument.given) {
        RaiseError(err::kIllegalFunctionCall,
                   std::string("melody command ") + command + " needs a number, " + range);
    }
    const std::uint8_t value = LowByte(argument.value);
    if (value < lowest || value > highest) {
        RaiseError(err::kIllegalFunctionCall, std::string("melody command ") + command + " " +
                                                  std::to_string(value) + " is out of range " +
                                                  range);
    }
    return value;
}

// ---- The position stack

void PushPosition(Context& ctx, MelodyPosition position) {
    MelodyState& m = ctx.melody;
    if (m.stack_depth == kPositionStackEntries) {
        RaiseError(err::kOutOfMemory, "melody sub-strings (X) nested more than 5 deep");
    }
    m.position_stack[m.stack_depth] = position;
    ++m.stack_depth;
}

MelodyPosition CursorPosition(const Context& ctx) {
    return MelodyPosition{ctx.scanner.position, ctx.scanner.remaining};
}

void SetCursor(Context& ctx, MelodyPosition position) {
    ctx.scanner.position = position.position;
    ctx.scanner.remaining = position.remaining;
}

// Pops positions until one with text left is on the cursor; false when none is left.
bool PopPositionWithText(Context& ctx) {
    MelodyState& m = ctx.melody;
    while (m.stack_depth > 0) {
        --m.stack_depth;
        const MelodyPosition top = m.position_stack[m.stack_depth];
        if (top.remaining != 0) {
            SetCursor(ctx, top);
            return true;
        }
    }
    return false;
}

// ---- Notes, rests and their durations

// Dots after a length: each adds half of the previous increment.
std::uint16_t ApplyDots(Context& ctx, std::uint16_t duration_units) {
    std::uint32_t total = duration_units;
    std::uint32_t increment = duration_units;
    for (;;) {
        const auto c = NextChar(ctx);
        if (!c) {
            break;
        }
        if (*c != '.') {
            PushBack(ctx);
            break;
        }
        increment /= 2;
        total += increment;
        if (total > 0xFFFF) {
            RaiseError(err::kIllegalFunctionCall, "a note with too many dots");
        }
    }
    return static_cast<std::uint16_t>(total);
}

// Queues a note (frequency not 0) or a rest of `length`, with its dots and articulation. A
// full queue leaves the command blocked; GapPending keeps a queued sounding part from being
// queued again when the command is retried.
void QueueNote(Context& ctx, std::uint8_t length, std::uint16_t frequency_hz) {
    MelodyState& m = ctx.melody;
    const std::uint16_t d = ApplyDots(ctx, NoteDurationUnits(m.tempo, length));
    std::uint16_t sound = d;
    std::uint16_t gap = 0;
    if (frequency_hz != 0) {
        switch (m.articulation) {
            case Articulation::Normal:
                sound = static_cast<std::uint16_t>(7u * d / 8u);
                gap = static_cast<std::uint16_t>(d / 8u);
                break;
            case Articulation::Staccato:
                sound = static_cast<std::uint16_t>(3u * d / 4u);
                gap = static_cast<std::uint16_t>(d / 4u);
                break;
            case Articulation::Legato:
                break;
        }
        if (sound == 0) {
            sound = 1;
        }
    }
    const auto enqueue = [&ctx](std::uint8_t kind, std::uint16_t units, std::uint16_t hz) {
        const ToneResult result = EnqueueNoteEntry(ctx, kind, units, hz);
        if (result == ToneResult::QueueFull) {
            ctx.melody.command_blocked = true;
            return false;
        }
        if (result != ToneResult::Accepted) {
            RaiseError(err::kIllegalFunctionCall,
                       "the tone output refused a note of " + std::to_string(hz) + " Hz");
        }
        return true;
    };
    if (!m.gap_pending) {
        if (!enqueue(kNoteEntry, sound, frequency_hz)) {
            return;
        }
        m.note_queued = true;
        m.gap_pending = true;
    }
    if (gap != 0) {
        if (!enqueue(kGapEntry, gap, 0)) {
            return;
        }
    }
    m.gap_pending = false;
}

// The optional length after a note: digits (0 meaning the default length) or nothing.
std::uint8_t ReadNoteLength(Context& ctx) {
    const std::uint8_t default_length = ctx.melody.default_length;
    const auto c = NextChar(ctx);
    if (!c) {
        return default_length;
    }
    if ((*c >= '0' && *c <= '9') || *c == ';') {
        const std::uint8_t length = static_cast<std::uint8_t>(ReadDigits(ctx, *c) & 0xFF);
        if (length > kLargestLengthNumber) {
            RaiseError(err::kIllegalFunctionCall,
                       "note length " + std::to_string(length) + " is above 64");
        }
        return length == 0 ? default_length : length;
    }
    PushBack(ctx);
    return default_length;
}

void PlayNoteLetter(Context& ctx, std::uint8_t place) {
    const std::uint8_t natural = kNaturalSemitone[place];
    int accidental = 0;
    const auto c = NextChar(ctx);
    if (c && (*c == '#' || *c == '+')) {
        accidental = 1;
    } else if (c && *c == '-') {
        accidental = -1;
    } else if (c) {
        PushBack(ctx);
    }
    // B#, C-, E# and F- have no semitone within the octave.
    const bool b_or_e = natural == kNaturalSemitone[1] || natural == kNaturalSemitone[4];
    const bool c_or_f = natural == kNaturalSemitone[2] || natural == kNaturalSemitone[5];
    if ((accidental > 0 && b_or_e) || (accidental < 0 && c_or_f)) {
        RaiseError(err::kIllegalFunctionCall, "B#, C-, E# and F- are no notes");
    }
    const auto semitone = static_cast<std::uint8_t>(natural + accidental);
    const std::uint8_t length = ReadNoteLength(ctx);
    QueueNote(ctx, length, NoteFrequency(ctx.melody.octave, semitone));
}

// ---- Command handlers

template <std::uint8_t kPlace>
void NoteCommand(Context& ctx, Argument /*argument*/) {
    PlayNoteLetter(ctx, kPlace);
}

void ModeCommand(Context& ctx, Argument /*argument*/) {
    MelodyState& m = ctx.melody;
    switch (RequireChar(ctx)) {
        case 'N':
            m.articulation = Articulation::Normal;
            break;
        case 'L':
            m.articulation = Articulation::Legato;
            break;
        case 'S':
            m.articulation = Articulation::Staccato;
            break;
        case 'F':
            m.play_mode = PlayMode::Foreground;
            break;
        case 'B':
            m.play_mode = PlayMode::Background;
            break;
        default:
            RaiseError(err::kIllegalFunctionCall, "M must be followed by N, L, S, F or B");
    }
}

void NoteNumberCommand(Context& ctx, Argument argument) {
    const std::uint8_t n = RequireInRange(argument, 'N', 0, kHighestNoteNumber);
    const std::uint8_t length = ReadNoteLength(ctx);
    if (n == 0) {
        QueueNote(ctx, length, 0);
        return;
    }
    const std::uint8_t octave = static_cast<std::uint8_t>((n - 1) / kSemitonesPerOctave);
    const std::uint8_t semitone = static_cast<std::uint8_t>((n - 1) % kSemitonesPerOctave + 1);
    QueueNote(ctx, length, NoteFrequency(octave, semitone));
}

void OctaveCommand(Context& ctx, Argument argument) {
    ctx.melody.octave = RequireInRange(argument, 'O', 0, kHighestOctave);
}

void PauseCommand(Context& ctx, Argument argument) {
    const std::uint8_t length = RequireInRange(argument, 'P', 0, kLargestLengthNumber);
    if (length == 0) {
        return;
    }
    QueueNote(ctx, length, 0);
}

void TempoCommand(Context& ctx, Argument argument) {
    // An absent number counts as 1, which is out of range.
    const std::uint8_t tempo = LowByte(argument.value);
    if (tempo < kLowestTempo) {
        RaiseError(err::kIllegalFunctionCall,
                   argument.given ? "tempo " + std::to_string(tempo) + " is below 32"
                                  : std::string("melody command T needs a number, 32 to 255"));
    }
    ctx.melody.tempo = tempo;
}

void LengthCommand(Context& ctx, Argument argument) {
    ctx.melody.default_length = RequireInRange(argument, 'L', 1, kLargestLengthNumber);
}

// X: the caller's position (behind the reference) waits on the stack while the variable's
// text is read; the loop of PlayMelody returns to it when the text is used up.
void SubstringCommand(Context& ctx, Argument /*argument*/) {
    CheckStackReserve(ctx);
    const ReferencedValue ref = ReadReference(ctx);
    if (ref.type != var_type::kString) {
        RaiseError(err::kTypeMismatch, "X names a number variable, not a string");
    }
    PushPosition(ctx, CursorPosition(ctx));
    const StringDescriptor text = ref.descriptor;
    SetCursor(ctx,
              MelodyPosition{text.address, text.address == 0 ? std::uint16_t{0} : text.length});
}

void OctaveDownCommand(Context& ctx, Argument /*argument*/) {
    if (ctx.melody.octave > 0) {
        --ctx.melody.octave;
    }
}

void OctaveUpCommand(Context& ctx, Argument /*argument*/) {
    if (ctx.melody.octave < kHighestOctave) {
        ++ctx.melody.octave;
    }
}

constexpr std::array<CommandEntry, 16> kMelodyCommandList = {{
    {'A', false, NoteCommand<0>},
    {'B', false, NoteCommand<1>},
    {'C', false, NoteCommand<2>},
    {'D', false, NoteCommand<3>},
    {'E', false, NoteCommand<4>},
    {'F', false, NoteCommand<5>},
    {'G', false, NoteCommand<6>},
    {'M', false, ModeCommand},
    {'N', true, NoteNumberCommand},
    {'O', true, OctaveCommand},
    {'P', true, PauseCommand},
    {'T', true, TempoCommand},
    {'L', true, LengthCommand},
    {'X', false, SubstringCommand},
    {'<', false, OctaveDownCommand},
    {'>', false, OctaveUpCommand},
}};
constexpr CommandTable kMelodyCommands = MakeCommandTable(kMelodyCommandList);

// Reads and executes commands until the string ends (true) or a command finds the queue
// full (false); a blocked command's position is left on the stack to be read again.
bool RunUntilBlockedOrEnd(Context& ctx) {
    MelodyState& m = ctx.melody;
    while (PopPositionWithText(ctx)) {
        const MelodyPosition command_start = CursorPosition(ctx);
        m.command_blocked = false;
        MarkToneProgress(ctx);
        RunCommand(ctx);
        if (m.command_blocked) {
            SetCursor(ctx, command_start);
            PushPosition(ctx, command_start);
            return false;
        }
        PushPosition(ctx, CursorPosition(ctx));
    }
    return true;
}

}  // namespace

std::uint16_t NoteFrequency(std::uint8_t octave, std::uint8_t semitone) {
    const std::uint16_t v = kOctave6Hz[semitone - 1u];
    const int k = kHighestOctave - octave;
    if (k == 0) {
        return v;
    }
    // Halves round up: the last bit shifted out is added back.
    return static_cast<std::uint16_t>((v >> k) + ((v >> (k - 1)) & 1u));
}

std::uint16_t NoteDurationUnits(std::uint8_t tempo, std::uint8_t length) {
    return static_cast<std::uint16_t>(kWholeNoteUnitsAtTempo1 /
                                      (static_cast<std::uint32_t>(tempo) * length));
}

void PlayMelody(Context& ctx, StringValue command) {
    MelodyState& m = ctx.melody;
    ctx.scanner.table = &kMelodyCommands;
    ctx.scanner.depth = 0;
    m.note_queued = false;
    m.stack_depth = 0;
    BeginString(ctx, command);
    PushPosition(ctx, CursorPosition(ctx));

    bool first_stop = true;
    for (;;) {
        const bool at_end = RunUntilBlockedOrEnd(ctx);
        PollKeyEvents(ctx);
        if (first_stop) {
            first_stop = false;
            if (m.note_queued) {
                StartToneOutput(ctx);
            }
        }
        if (at_end) {
            if (m.play_mode == PlayMode::Foreground) {
                for (;;) {
                    MarkToneProgress(ctx);
                    if (!ToneOutputBusy(ctx)) {
                        break;
                    }
                    ctx.platform.WaitForToneProgress(ctx.tone);
                    PollKeyEvents(ctx);
                }
            }
            break;
        }
        // Blocked: the output must be playing for the queue to make room. The retry is
        // worth making only once the hook has moved on.
        if (!ToneOutputBusy(ctx)) {
            StartToneOutput(ctx);
        }
        ctx.platform.WaitForToneProgress(ctx.tone);
    }
    ReleaseIfTemporary(ctx, command);
}

}  // namespace vornik
