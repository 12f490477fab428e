#pragma once
// Circle, ellipse and arc outlines around FirstPoint, with the optional arc angles and aspect
// that the setters leave in CircleOptions for the next DrawCircle.
#include <cstdint>

#include "context/context.hpp"

namespace vornik {

// Draws the outline of radius `radius` around FirstPoint (LastPoint when empty) in `colour`
// (-1 = ForegroundColour). LastPoint is the centre afterwards; CircleOptions are cleared.
void DrawCircle(Context& ctx, float radius, std::int16_t colour);

// Angle in radians of the arc's start (end); a negative angle also asks for a line from the
// centre to that end of the arc. Checked when DrawCircle uses it.
void SetArcStart(Context& ctx, float angle);
void SetArcEnd(Context& ctx, float angle);

// Ratio of the vertical to the horizontal radius of the next circle; must be finite and
// above 0.
void SetAspect(Context& ctx, float aspect);

}  // namespace vornik
