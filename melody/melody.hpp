#pragma once
// The melody command interpreter: reads a command string of the note language with the
// command-string scanner and hands its notes, rests and gaps to the tone output.
#include <cstdint>

#include "context/context.hpp"
#include "strings/strings.hpp"

namespace vornik {

// Plays the melody command string `command`. In Background mode it returns once the whole
// string is queued, in Foreground mode once the queue has nearly run down. A temporary
// string is released afterwards. MelodyState persists from one call to the next.
void PlayMelody(Context& ctx, StringValue command);

// The frequency of semitone 1 (C) to 12 (B) in octave 0 to 6, in Hz.
std::uint16_t NoteFrequency(std::uint8_t octave, std::uint8_t semitone);
// DurationUnits of a note of length 1 to 64 at a tempo of 32 to 255 quarter notes a minute.
std::uint16_t NoteDurationUnits(std::uint8_t tempo, std::uint8_t length);

}  // namespace vornik
