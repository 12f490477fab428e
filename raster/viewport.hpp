#pragma once
// Graphics viewports and logical windows: the drawable rectangle with its view origin, and a
// mapping of logical coordinates onto it, as the era's graphics packages offered them.
#include <cstdint>
#include <optional>

#include "context/context.hpp"

namespace vornik {

// Makes the rectangle with corners a and b (in any order, physical pixels, clamped to the
// canvas) the viewport: ClipRect, the viewport flag, and the view origin at its top-left
// corner, or at (0, 0) in the screen form. `fill` paints the viewport, `border` draws a
// one-pixel frame just outside it (where that lies on the canvas); both are colour
// arguments (-1 = ForegroundColour). LastPoint goes to the viewport's centre. A rectangle
// wholly outside the canvas, a colour below -1 and text mode raise error 5.
void SetViewport(Context& ctx, Point16 a, Point16 b, std::optional<std::int16_t> fill,
                 std::optional<std::int16_t> border, bool screen_form);
// The whole canvas again: no viewport, origin (0, 0), LastPoint at the canvas's centre.
void RemoveViewport(Context& ctx);

// Maps the logical rectangle with corners (x1, y1) and (x2, y2) (in any order) onto the
// viewport, or the canvas: the low x onto its left column, the high x onto its right, the
// low y onto its bottom row (its top row in the screen form, where y grows downward). A
// window of no width or height, or one whose corners or extent are not finite, raises
// error 5, as does text mode.
void SetWindow(Context& ctx, float x1, float y1, float x2, float y2, bool screen_form);
// Physical coordinates again.
void RemoveWindow(Context& ctx);

// Recomputes the window's mapping from ClipRect and ViewOrigin (after either changed).
void RecomputeWindowMapping(DrawingState& d);

}  // namespace vornik
