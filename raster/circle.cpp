#include "raster/circle.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "raster/drawing.hpp"
#include "raster/lines.hpp"
#include "runtime/error.hpp"

namespace vornik {
namespace {

// The largest arc angle accepted: 2 pi in single precision.
constexpr float kTwoPi = 6.2831855f;
// Converts an angle to eighths of a turn: 4 / pi in single precision.
constexpr float kEighthsPerRadian = 1.2732395f;
// The diagonal of the walk, as a share of the radius: 1 / sqrt(2) in single precision.
constexpr float kInverseSqrt2 = 0.70710677f;
// The largest radius that rounds into the 16-bit walk.
constexpr double kLargestRadius = 32767.0;
// The upper bound of an arc that has no end angle, when the perimeter fits below it.
constexpr std::int32_t kOpenArcEnd = 65535;
// AspectFactor of a circle that is round in pixels (units of 1/256).
constexpr std::int32_t kUnitAspect = 256;

struct ArcBound {
    std::int32_t position = 0;
    bool radius_line = false;
};

// The perimeter position of an arc angle: eighths of the perimeter span L positions each,
// counted counter-clockwise on the screen from the rightmost point.
ArcBound ArcBoundOf(float angle, std::int32_t radius, std::int32_t octant_length) {
    if (!std::isfinite(angle)) {
        RaiseError(err::kIllegalFunctionCall, "angle " + RealText(angle) + " is not a number");
    }
    ArcBound bound;
    bound.radius_line = angle < 0.0f;
    const float magnitude = std::fabs(angle);
    if (magnitude > kTwoPi) {
        RaiseError(err::kIllegalFunctionCall,
                   "angle " + RealText(angle) + " is beyond 2 pi (6.2831855)");
    }
    const int eighth = std::min(8, static_cast<int>(magnitude * kEighthsPerRadian));
    const int quarter_mark = (eighth + 1) / 2;
    const float share =
        (quarter_mark % 2 == 1) ? std::fabs(std::cos(magnitude)) : std::fabs(std::sin(magnitude));
    const float offset = static_cast<float>(radius) * share;
    const double base = 2.0 * quarter_mark * octant_length;
    const double position = (eighth % 2 == 0) ? base + offset : base - offset;
    bound.position = static_cast<std::int32_t>(RoundHalfEven(position));
    return bound;
}

// (f x v + 128) div 256: v scaled by f/256, halves rounded up, exact in integers.
std::int32_t ScaleByAspect(std::int32_t factor, std::int32_t value) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(factor) * value + 128) / 256);
}

bool InSpan(std::int32_t v, std::int32_t low, std::int32_t high) {
    return v >= low && v <= high;
}

// Moves `far` towards `centre` along the segment until both coordinates fit 16 bits. Only
// ends far outside the canvas need it, so the visible part of the line is unaffected.
Point16 FitSegmentEnd(Point16 centre, std::int32_t far_x, std::int32_t far_y) {
    constexpr std::int32_t kLow = -32768;
    constexpr std::int32_t kHigh = 32767;
    const double dx = far_x - centre.x;
    const double dy = far_y - centre.y;
    double share = 1.0;
    if (far_x > kHigh) {
        share = std::min(share, (kHigh - centre.x) / dx);
    }
    if (far_x < kLow) {
        share = std::min(share, (kLow - centre.x) / dx);
    }
    if (far_y > kHigh) {
        share = std::min(share, (kHigh - centre.y) / dy);
    }
    if (far_y < kLow) {
        share = std::min(share, (kLow - centre.y) / dy);
    }
    return Point16{static_cast<std::int16_t>(centre.x + std::trunc(dx * share)),
                   static_cast<std::int16_t>(centre.y + std::trunc(dy * share))};
}

// One call's working values, and the writing of one point of the outline.
struct CircleWalk {
    Context& ctx;
    Canvas::PageWriter page = ctx.canvas.ActivePageWriter();
    // Copies for the walk: the pixel writes could alias the context's, and would make every
    // point load them again. No radius line changes them.
    ClipRect clip = ctx.drawing.clip_rect;
    std::uint8_t colour = ctx.drawing.plot_colour;
    Point16 centre{};
    bool clipping_needed = false;
    bool arc = false;
    bool wrapped = false;
    std::int32_t low = 0;
    std::int32_t high = 0;
    bool line_at_low = false;
    bool line_at_high = false;

    void Plot(std::int32_t x, std::int32_t y, std::int32_t position) {
        if (arc) {
            const bool on_arc = wrapped ? (position <= low || position >= high)
                                        : (low <= position && position <= high);
            if (!on_arc) {
                return;
            }
            if (line_at_low && position == low) {
                line_at_low = false;
                RadiusLine(x, y);
                return;
            }
            if (line_at_high && position == high) {
                line_at_high = false;
                RadiusLine(x, y);
                return;
            }
        }
        if (clipping_needed && !InsideClip(clip, x, y)) {
            return;
        }
        page.Write(x, y, colour);
    }

    // The eight mirror points of a step x, with the offsets of its columns (ax, ay) and rows
    // (bx, by) from the centre and their perimeter positions. Kept out of the walk's loop:
    // inlined, its working values would crowd the loop's out of the registers, and most steps
    // of a large clipped circle plot nothing.
    [[gnu::noinline]] void PlotStep(std::int32_t x, std::int32_t ax, std::int32_t ay,
                                    std::int32_t bx, std::int32_t by, std::int32_t two_l) {
        const std::int32_t cx = centre.x;
        const std::int32_t cy = centre.y;
        Plot(cx + ay, cy - bx, x);
        Plot(cx - ax, cy - by, two_l + x);
        Plot(cx - ay, cy + bx, 2 * two_l + x);
        Plot(cx + ax, cy + by, 3 * two_l + x);
        Plot(cx + ax, cy - by, two_l - x);
        Plot(cx - ay, cy - bx, 2 * two_l - x);
        Plot(cx - ax, cy + by, 3 * two_l - x);
        Plot(cx + ay, cy + bx, 4 * two_l - x);
    }

    // A line from the centre to the arc's end, drawn by the line core towards LastPoint,
    // which is the centre.
    void RadiusLine(std::int32_t x, std::int32_t y) {
        ctx.drawing.pending_end = centre;
        DrawClippedLine(ctx, FitSegmentEnd(centre, x, y));
    }
};

}  // namespace

void SetArcStart(Context& ctx, float angle) {
    ctx.drawing.circle_options.start_angle = angle;
    ctx.drawing.circle_options.start_given = true;
}

void SetArcEnd(Context& ctx, float angle) {
    ctx.drawing.circle_options.end_angle = angle;
    ctx.drawing.circle_options.end_given = true;
}

void SetAspect(Context& ctx, float aspect) {
    // A flat or inverted figure has no meaning; an inverted one would turn the bounding box
    // inside out and escape the clip test.
    if (!std::isfinite(aspect) || !(aspect > 0.0f)) {
        ctx.drawing.circle_options = CircleOptions{};
        RaiseError(err::kIllegalFunctionCall, "aspect " + RealText(aspect) + " is not above 0");
    }
    CircleOptions& options = ctx.drawing.circle_options;
    float factor = 0.0f;
    if (aspect <= 1.0f) {
        factor = aspect * static_cast<float>(kUnitAspect);
        options.x_scaled = false;
    } else {
        factor = static_cast<float>(kUnitAspect) / aspect;
        options.x_scaled = true;
    }
    options.aspect_factor = static_cast<std::uint16_t>(RoundHalfEven(factor));
    options.aspect_given = true;
}

namespace {

// The rounded radius of a call; error 5 for a negative one, 6 above 32767 (infinity and NaN
// included).
std::int32_t RoundedRadius(float radius) {
    if (std::signbit(radius)) {
        RaiseError(err::kIllegalFunctionCall, "radius " + RealText(radius) + " is negative");
    }
    const double rounded = RoundHalfEven(static_cast<double>(radius));
    // Also catches infinity and NaN, which compare false.
    if (!(rounded <= kLargestRadius)) {
        RaiseError(err::kOverflow, "radius " + RealText(radius) + " is above 32767");
    }
    return static_cast<std::int32_t>(rounded);
}

// How the aspect shapes a call's outline: the factor, and whether it scales x (else y).
struct AspectScale {
    std::int32_t factor = 0;
    bool x_scaled = false;
};

// The call's own aspect, or the mode's: its first factor scales y; when that is 1 or more,
// the second scales x instead.
AspectScale AspectOfCall(const Context& ctx, const CircleOptions& options) {
    if (options.aspect_given) {
        return {options.aspect_factor, options.x_scaled};
    }
    const ModeDescriptor& mode = CurrentMode(ctx);
    if (mode.aspect_first >= kUnitAspect) {
        return {mode.aspect_second, true};
    }
    return {mode.aspect_first, false};
}

// The perimeter positions between which an arc is drawn, and whether a radius line ends it.
void SetArcBounds(CircleWalk& walk, const CircleOptions& options, std::int32_t r,
                  std::int32_t octant_length) {
    walk.arc = true;
    if (options.start_given) {
        const ArcBound start = ArcBoundOf(options.start_angle, r, octant_length);
        walk.low = start.position;
        walk.line_at_low = start.radius_line;
    }
    // Without an end angle the arc runs to the end of the perimeter, however large.
    walk.high = std::max(kOpenArcEnd, 8 * octant_length);
    if (options.end_given) {
        const ArcBound end = ArcBoundOf(options.end_angle, r, octant_length);
        walk.high = end.position;
        walk.line_at_high = end.radius_line;
    }
    if (walk.high < walk.low) {
        std::swap(walk.low, walk.high);
        std::swap(walk.line_at_low, walk.line_at_high);
        walk.wrapped = true;
    }
}

// The midpoint walk over one octant, each step plotting its eight mirror points with their
// perimeter positions.
void WalkOutline(CircleWalk& walk, std::int32_t r, std::int32_t octant_length, AspectScale aspect) {
    const ClipRect clip = walk.clip;
    // Only a whole circle skips hidden steps: an arc's radius lines start at its ends, which
    // may lie outside the clip rectangle.
    const bool skip_hidden_steps = walk.clipping_needed && !walk.arc;
    const std::int32_t factor = aspect.factor;
    const bool x_scaled = aspect.x_scaled;
    const std::int32_t cx = walk.centre.x;
    const std::int32_t cy = walk.centre.y;
    const std::int32_t two_l = 2 * octant_length;
    std::int32_t x = 0;
    std::int32_t y = r;
    std::int32_t decision = 1 - r;
    for (;;) {
        // Offsets along the x axis (ax for the step's x, ay for its y) and the y axis (bx, by).
        const std::int32_t sx = ScaleByAspect(factor, x);
        const std::int32_t sy = ScaleByAspect(factor, y);
        const std::int32_t ax = x_scaled ? sx : x;
        const std::int32_t ay = x_scaled ? sy : y;
        const std::int32_t bx = x_scaled ? x : sx;
        const std::int32_t by = x_scaled ? y : sy;
        // A clipped step can show a point only if one of its columns and one of its rows
        // lie inside; huge clipped circles skip most steps this way.
        const bool may_show =
            !skip_hidden_steps ||
            ((InSpan(cx + ay, clip.xmin, clip.xmax) || InSpan(cx - ay, clip.xmin, clip.xmax) ||
              InSpan(cx + ax, clip.xmin, clip.xmax) || InSpan(cx - ax, clip.xmin, clip.xmax)) &&
             (InSpan(cy + bx, clip.ymin, clip.ymax) || InSpan(cy - bx, clip.ymin, clip.ymax) ||
              InSpan(cy + by, clip.ymin, clip.ymax) || InSpan(cy - by, clip.ymin, clip.ymax)));
        if (may_show) {
            walk.PlotStep(x, ax, ay, bx, by, two_l);
        }
        if (x >= y) {
            break;
        }
        if (decision >= 0) {
            decision += 2 - 2 * y;
            --y;
        }
        decision += 2 * x + 3;
        ++x;
    }
}

}  // namespace

void DrawCircle(Context& ctx, float radius, std::int16_t colour) {
    // The options belong to this call alone, whether it draws or fails.
    const CircleOptions options = ctx.drawing.circle_options;
    ctx.drawing.circle_options = CircleOptions{};

    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    MarkDisplayUsed(ctx);
    const Point16 centre = ResolvePoint(ctx, ctx.drawing.first_point).point;
    if (colour < -1) {
        RaiseError(err::kIllegalFunctionCall, "colour " + std::to_string(colour) + " is below -1");
    }
    if (ctx.drawing.logical_coordinates && !std::signbit(radius)) {
        // A radius in logical units: pixels per logical unit across.
        radius *= std::fabs(ctx.drawing.mapping.x_scale);
    }
    const std::int32_t r = RoundedRadius(radius);
    const auto octant_length = static_cast<std::int32_t>(
        RoundHalfEven(static_cast<double>(static_cast<float>(r) * kInverseSqrt2)));
    const AspectScale aspect = AspectOfCall(ctx, options);

    SelectPlotColour(ctx, colour);

    const std::int32_t x_radius = aspect.x_scaled ? ScaleByAspect(aspect.factor, r) : r;
    const std::int32_t y_radius = aspect.x_scaled ? r : ScaleByAspect(aspect.factor, r);
    const ClipRect& clip = ctx.drawing.clip_rect;
    CircleWalk walk{ctx};
    walk.centre = centre;
    walk.clipping_needed = !(InsideClip(clip, centre.x - x_radius, centre.y - y_radius) &&
                             InsideClip(clip, centre.x + x_radius, centre.y + y_radius));
    if (options.start_given || options.end_given) {
        SetArcBounds(walk, options, r, octant_length);
    }
    WalkOutline(walk, r, octant_length, aspect);
}

}  // namespace vornik
