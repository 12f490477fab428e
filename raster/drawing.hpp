#pragma once
// Display mode, palette and drawing state operations, and the internal steps that the
// other raster operations and the turtle build on.
#include <cstdint>
#include <optional>
#include <span>

#include "context/context.hpp"

namespace vornik {

// One position of an optional-argument list: present with a value, or absent.
using OptionalArg = std::optional<std::uint16_t>;
using OptionalArgs = std::span<const OptionalArg>;

// The mode table entry for a mode number, or nullptr when there is none.
const ModeDescriptor* FindMode(std::uint8_t mode_number);
const ModeDescriptor& CurrentMode(const Context& ctx);
bool InTextMode(const Context& ctx);

// Records the start-up display and selects its mode internally (called once at start-up).
void RecordStartupDisplay(Context& ctx);
// The first-use step of every display operation.
void MarkDisplayUsed(Context& ctx);
// Gives the display back in the mode recorded at start-up.
void RestoreStartupDisplay(Context& ctx);

void SetMode(Context& ctx, OptionalArgs args);
void ClearScreen(Context& ctx, std::int16_t option);
void SetColour(Context& ctx, OptionalArgs args);

void SetFirstPoint(Context& ctx, std::int16_t x, std::int16_t y);
void SetSecondPoint(Context& ctx, std::int16_t x, std::int16_t y);
void SetFirstPointRelative(Context& ctx, std::int16_t x, std::int16_t y);
void SetSecondPointRelative(Context& ctx, std::int16_t x, std::int16_t y);

void PlotPoint(Context& ctx);
void ResetPoint(Context& ctx);

// Internal steps.
void SelectPlotColour(Context& ctx, std::int16_t colour);
// Reduces a colour argument to a colour index: low 8 bits, values above 15 taken as 15.
std::uint8_t ReduceColour(const Context& ctx, std::int16_t colour);

struct ResolvedPoint {
    Point16 point{};
    bool inside = false;
};
ResolvedPoint ResolvePoint(Context& ctx, PointRegister& reg);
// Here rather than in drawing.cpp: the line and circle loops test every pixel, and a call
// into another unit would make them spill and reload their working values around it.
inline bool InsideClip(const ClipRect& clip, std::int32_t x, std::int32_t y) {
    return x >= clip.xmin && x <= clip.xmax && y >= clip.ymin && y <= clip.ymax;
}

enum class ResetForm { Full, Partial };
void GraphicsReset(Context& ctx, ResetForm form);

// Rounds to the nearest integer, ties to even (the conversion of every real argument).
double RoundHalfEven(double value);

}  // namespace vornik
