/*
 * Validates and stores the drawable rectangle and the logical window in the context's
 * DrawingState, and derives from them the offsets and scales that turn logical coordinates into
 * pixels. Setting or removing a viewport or window first checks the mode and any arguments, so a
 * refused call leaves the drawing state as it was. A viewport change ends by recentring the pen
 * and recomputing the window mapping, which is how a window set earlier follows a later viewport.
 * The window itself is kept in logical units, so its mapping can be rebuilt at each change.
 */
#include "raster/viewport.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "raster/drawing.hpp"
#include "raster/lines.hpp"
#include "runtime/error.hpp"

namespace vornik {
namespace {

void RequireGraphicsMode(const Context& ctx) {
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
}

void RequireColour(std::optional<std::int16_t> colour, const char* what) {
    // An absent colour passes, since it means no fill or no border. There is no upper bound here:
    // 300 is accepted.
    if (colour && *colour < -1) {
        RaiseError(err::kIllegalFunctionCall,
                   std::string(what) + " colour " + std::to_string(*colour) + " is below -1");
    }
}

// After a change of ClipRect or ViewOrigin: the pen at the centre of the new rectangle, as
// a mode change puts it at the canvas's, and the window mapped onto the new rectangle.
void AfterViewChange(DrawingState& d) {
    const ClipRect& c = d.clip_rect;
    // The size is halved with integer division, so an even size lands just past the middle: x 10
    // to 20 gives 10 + 11 / 2 = 15, y 5 to 10 gives 5 + 6 / 2 = 8.
    d.last_point = Point16{static_cast<std::int16_t>(c.xmin + (c.xmax - c.xmin + 1) / 2),
                           static_cast<std::int16_t>(c.ymin + (c.ymax - c.ymin + 1) / 2)};
    d.last_point_fraction_x = 128;
    d.last_point_fraction_y = 128;
    d.pending_end = d.last_point;
    RecomputeWindowMapping(d);
}

// The frame one pixel outside the rectangle; the canvas primitives drop what lies beyond
// the canvas's edge.
void DrawFrame(Context& ctx, const ClipRect& c) {
    const std::uint8_t colour = ctx.drawing.plot_colour;
    // The rectangle's own xmax - xmin + 1 pixels plus one corner on each side: x 10 to 20 gives
    // 13. The two runs thus cover the corners, and the loop needs only the rows between.
    const int width = c.xmax - c.xmin + 3;
    ctx.canvas.HorizontalRun(c.xmin - 1, c.ymin - 1, width, colour);
    ctx.canvas.HorizontalRun(c.xmin - 1, c.ymax + 1, width, colour);
    for (int y = c.ymin; y <= c.ymax; ++y) {
        ctx.canvas.WritePixel(c.xmin - 1, y, colour);
        ctx.canvas.WritePixel(c.xmax + 1, y, colour);
    }
}

}  // namespace

void SetViewport(Context& ctx, Point16 a, Point16 b, std::optional<std::int16_t> fill,
                 std::optional<std::int16_t> border, bool screen_form) {
    RequireGraphicsMode(ctx);
    RequireColour(fill, "fill");
    RequireColour(border, "border");
    const int width = ctx.canvas.Width();
    const int height = ctx.canvas.Height();
    const int x_low = std::min(a.x, b.x);
    const int x_high = std::max(a.x, b.x);
    const int y_low = std::min(a.y, b.y);
    const int y_high = std::max(a.y, b.y);
    // Tested before clamping, which would otherwise turn an outside rectangle into an inverted
    // one. Sharing a single pixel with the canvas is enough to pass.
    if (x_high < 0 || x_low >= width || y_high < 0 || y_low >= height) {
        RaiseError(err::kIllegalFunctionCall, "the viewport lies wholly outside the " +
                                                  std::to_string(width) + " x " +
                                                  std::to_string(height) + " canvas");
    }
    MarkDisplayUsed(ctx);
    DrawingState& d = ctx.drawing;
    d.clip_rect = ClipRect{static_cast<std::int16_t>(std::max(x_low, 0)),
                           static_cast<std::int16_t>(std::min(x_high, width - 1)),
                           static_cast<std::int16_t>(std::max(y_low, 0)),
                           static_cast<std::int16_t>(std::min(y_high, height - 1))};
    d.viewport_set = true;
    // The origin is the clamped corner, not the one passed in: (-10, -10) to (0, 0) puts it at (0,
    // 0).
    d.view_origin = screen_form ? Point16{} : Point16{d.clip_rect.xmin, d.clip_rect.ymin};
    if (fill) {
        SelectPlotColour(ctx, *fill);
        // FillRect takes one corner as its argument and the other from pending_end;
        // AfterViewChange later resets pending_end to the centre.
        d.pending_end = Point16{d.clip_rect.xmax, d.clip_rect.ymax};
        FillRect(ctx, Point16{d.clip_rect.xmin, d.clip_rect.ymin});
    }
    // Drawn after the fill, so with both given the border's colour stays selected as plot_colour.
    if (border) {
        SelectPlotColour(ctx, *border);
        DrawFrame(ctx, d.clip_rect);
    }
    AfterViewChange(d);
}

void RemoveViewport(Context& ctx) {
    RequireGraphicsMode(ctx);
    MarkDisplayUsed(ctx);
    DrawingState& d = ctx.drawing;
    d.clip_rect = ClipRect{0, static_cast<std::int16_t>(ctx.canvas.Width() - 1), 0,
                           static_cast<std::int16_t>(ctx.canvas.Height() - 1)};
    d.viewport_set = false;
    d.view_origin = Point16{};
    AfterViewChange(d);
}

void SetWindow(Context& ctx, float x1, float y1, float x2, float y2, bool screen_form) {
    RequireGraphicsMode(ctx);
    // This comes before the equality test because NaN compares unequal to everything and would
    // slip through it.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
        RaiseError(err::kIllegalFunctionCall, "a window corner is not a finite number");
    }
    if (x1 == x2 || y1 == y2) {
        RaiseError(err::kIllegalFunctionCall,
                   std::string("the window has no ") + (x1 == x2 ? "width" : "height"));
    }
    const LogicalWindow window{.x_low = std::min(x1, x2),
                               .y_low = std::min(y1, y2),
                               .x_high = std::max(x1, x2),
                               .y_high = std::max(y1, y2),
                               .y_down = screen_form};
    // Finite corners can still have an infinite extent: -3e38 to 3e38 overflows a float, and the
    // scale would become 0.
    if (!std::isfinite(window.x_high - window.x_low) ||
        !std::isfinite(window.y_high - window.y_low)) {
        RaiseError(err::kIllegalFunctionCall, "the window is too large for single precision");
    }
    MarkDisplayUsed(ctx);
    DrawingState& d = ctx.drawing;
    d.window = window;
    // Must be set before the call below, which returns at once while it is false.
    d.logical_coordinates = true;
    RecomputeWindowMapping(d);
}

void RemoveWindow(Context& ctx) {
    RequireGraphicsMode(ctx);
    MarkDisplayUsed(ctx);
    // The old window and mapping values stay behind; SetWindow overwrites both before switching
    // the flag on again.
    ctx.drawing.logical_coordinates = false;
}

void RecomputeWindowMapping(DrawingState& d) {
    if (!d.logical_coordinates) {
        return;
    }
    // The corners of the window land on the corner pixels of the rectangle: n pixels across
    // span n - 1 pixel steps.
    const ClipRect& c = d.clip_rect;
    const LogicalWindow& w = d.window;
    const float width = w.x_high - w.x_low;
    const float height = w.y_high - w.y_low;
    WindowMapping& m = d.mapping;
    // Starts are relative to the view origin: 0 when the origin is the rectangle's corner, xmin in
    // the screen form.
    m.x_start = static_cast<float>(c.xmin - d.view_origin.x);
    m.x_scale = static_cast<float>(c.xmax - c.xmin) / width;
    if (w.y_down) {
        m.y_start = static_cast<float>(c.ymin - d.view_origin.y);
        m.y_scale = static_cast<float>(c.ymax - c.ymin) / height;
    } else {
        // With y upward, y_low starts at the bottom row and the scale is negative: heights 0 to 10
        // on rows 0 to 199 give start 199 and scale -19.9, so 10 reaches row 0.
        m.y_start = static_cast<float>(c.ymax - d.view_origin.y);
        m.y_scale = static_cast<float>(c.ymin - c.ymax) / height;
    }
}

}  // namespace vornik
