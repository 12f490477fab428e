#pragma once
// Lines, box outlines and filled boxes, and the shared clipped line core.
#include <cstdint>

#include "context/context.hpp"

namespace vornik {

// Form 0 line, 1 box outline, 2 filled box, from FirstPoint to SecondPoint.
void DrawLine(Context& ctx, std::int16_t colour, std::int16_t style, std::int16_t form);

// Draws the clipped segment from `start` to the pending end point in PlotColour and
// LineStyle, both ends included; LastPoint is not moved. Resets the pending end point to
// LastPoint afterwards.
void DrawClippedLine(Context& ctx, Point16 start);

// Fills the rectangle from `corner` to the pending end point, clamped to ClipRect.
void FillRect(Context& ctx, Point16 corner);

}  // namespace vornik
