#pragma once
// Persistent settings of the melody language and the state of the background tone output.
#include <cstdint>

namespace vornik {

enum class Articulation : std::uint8_t { Legato = 1, Staccato = 2, Normal = 3 };
enum class PlayMode : std::uint8_t { Foreground = 0, Background = 1 };

struct MelodyState {
    std::uint8_t tempo = 120;
    std::uint8_t default_length = 4;
    std::uint8_t octave = 4;
    Articulation articulation = Articulation::Normal;
    PlayMode play_mode = PlayMode::Foreground;
    bool gap_pending = false;
};

struct ToneOutput {
    bool installed = false;
};

}  // namespace vornik
