#pragma once
// What the scene draws and plays, worked out by hand: the star glyphs' pixels and their
// sixteen places, the fourteen dot stars, the finished picture's colour counts and the tune's
// schedule of note entries. The scene's own inputs (the glyph and tune strings) are the
// scene module's (scene/scene_script.hpp). raster/testdata/derive_scene_golden.py derives
// the golden picture from the same tables.
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "melody/tone_hook.hpp"

namespace vornik::testing {

// One pixel of a glyph picture, as an offset from its placement point.
struct GlyphCell {
    int dx = 0;
    int dy = 0;
    std::uint8_t colour = 0;
};

// The large star, its two colour-0 strokes at (2, -1) and (3, -1) included.
inline constexpr std::array<GlyphCell, 19> kLargeStarCells{{
    {0, -3, 1}, {0, -2, 9}, {-1, -1, 1}, {0, -1, 3}, {1, -1, 1}, {2, -1, 0}, {3, -1, 0},
    {-3, 0, 1}, {-2, 0, 9}, {-1, 0, 3},  {0, 0, 11}, {1, 0, 3},  {2, 0, 9},  {3, 0, 1},
    {-1, 1, 1}, {0, 1, 3},  {1, 1, 1},   {0, 2, 9},  {0, 3, 1},
}};
inline constexpr std::array<GlyphCell, 5> kSmallStarCells{
    {{0, -1, 9}, {-1, 0, 9}, {0, 0, 11}, {1, 0, 9}, {0, 1, 9}}};

using PixelPlace = std::pair<int, int>;

// Where the script's placement moves ("m x,y") put each glyph.
inline constexpr std::array<PixelPlace, 7> kLargeStarPlaces{
    {{7, 4}, {157, 56}, {167, 14}, {267, 34}, {192, 98}, {54, 26}, {110, 100}}};
inline constexpr std::array<PixelPlace, 9> kSmallStarPlaces{{{98, 176},
                                                             {26, 54},
                                                             {34, 67},
                                                             {56, 157},
                                                             {43, 80},
                                                             {31, 12},
                                                             {306, 45},
                                                             {250, 78},
                                                             {123, 49}}};
// The light blue (colour 9) dot stars of step 37.
inline constexpr std::array<PixelPlace, 14> kDotStars{{{67, 123},
                                                       {123, 67},
                                                       {48, 29},
                                                       {29, 167},
                                                       {67, 45},
                                                       {245, 145},
                                                       {200, 115},
                                                       {178, 100},
                                                       {143, 123},
                                                       {100, 89},
                                                       {79, 56},
                                                       {56, 79},
                                                       {27, 47},
                                                       {13, 78}}};

// The finished picture's pixels of each colour index; the 64000 pixels have no other.
// Colour 9: the 14 dots and 4 pixels in each of the 16 glyphs (78); colour 11: the crescent's
// 626 and each glyph's centre (642); colour 1: 8 in each large star, less the one that the
// placement line of step 33 blackens (55).
inline const std::map<int, int>& SceneColourCounts() {
    static const std::map<int, int> counts{{0, 56179}, {1, 55}, {3, 28},   {7, 319},
                                           {8, 6380},  {9, 78}, {11, 642}, {15, 319}};
    return counts;
}

// The scene's tune as the tone hook loads it: C D E F G A, G4, G F E D, C3 in octave 0, each
// note followed by its gap. An eighth is 87 + 12 DurationUnits (130 + 18 FastTicks), the
// quarter 175 + 25 (262 + 37), the third 232 + 33 (348 + 49). Divisors: 1193180 / f with f
// 65, 73, 82, 87, 98, 110 Hz (octave 6's 4186 ... 7040 Hz divided by 64, halves up).
struct TimedEntry {
    // The FastTick on which the hook loads the entry; the first loads on tick 1.
    std::uint64_t tick = 0;
    NoteEntry entry{};
};
inline constexpr std::uint16_t kDivisorC0 = 18356;
inline constexpr std::uint16_t kDivisorD0 = 16344;
inline constexpr std::uint16_t kDivisorE0 = 14550;
inline constexpr std::uint16_t kDivisorF0 = 13714;
inline constexpr std::uint16_t kDivisorG0 = 12175;
inline constexpr std::uint16_t kDivisorA0 = 10847;
// The hook finds the queue empty after the last gap and stops the output on this tick.
inline constexpr std::uint64_t kSceneTuneStopTick = 2177;

inline std::vector<TimedEntry> SceneTuneSchedule() {
    struct Note {
        std::uint16_t divisor;
        std::uint16_t sound_fast_ticks;
        std::uint16_t gap_fast_ticks;
    };
    const Note notes[12] = {
        {kDivisorC0, 130, 18}, {kDivisorD0, 130, 18}, {kDivisorE0, 130, 18}, {kDivisorF0, 130, 18},
        {kDivisorG0, 130, 18}, {kDivisorA0, 130, 18}, {kDivisorG0, 262, 37}, {kDivisorG0, 130, 18},
        {kDivisorF0, 130, 18}, {kDivisorE0, 130, 18}, {kDivisorD0, 130, 18}, {kDivisorC0, 348, 49},
    };
    std::vector<TimedEntry> schedule;
    std::uint64_t tick = 1;
    for (const Note& note : notes) {
        schedule.push_back({tick, {kNoteEntry, note.sound_fast_ticks, note.divisor}});
        tick += note.sound_fast_ticks;
        schedule.push_back({tick, {kGapEntry, note.gap_fast_ticks, kSilentDivisor}});
        tick += note.gap_fast_ticks;
    }
    return schedule;
}

}  // namespace vornik::testing
