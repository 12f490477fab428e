#include "raster/lines.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "raster/drawing.hpp"
#include "runtime/error.hpp"

namespace vornik {
namespace {

constexpr std::uint16_t kSolid = 0xFFFF;

struct Outcode {
    static constexpr unsigned kLeft = 1;
    static constexpr unsigned kRight = 2;
    static constexpr unsigned kAbove = 4;
    static constexpr unsigned kBelow = 8;
};

unsigned OutcodeOf(const ClipRect& c, std::int32_t x, std::int32_t y) {
    unsigned code = 0;
    if (x < c.xmin) {
        code |= Outcode::kLeft;
    }
    if (x > c.xmax) {
        code |= Outcode::kRight;
    }
    if (y < c.ymin) {
        code |= Outcode::kAbove;
    }
    if (y > c.ymax) {
        code |= Outcode::kBelow;
    }
    return code;
}

int BitLength(std::int64_t value) {
    std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    int bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// The divide step of the clipping: a quotient that would not fit the 16-bit result
// register is an overflow, a zero divisor a division by zero.
void CheckDivision(std::int64_t dividend, std::int64_t divisor) {
    if (divisor == 0) {
        RaiseError(err::kDivisionByZero, "clipping a line met a zero divisor");
    }
    if (dividend != 0 && BitLength(dividend) - BitLength(divisor) > 14) {
        RaiseError(err::kOverflow, "the line is too long to clip: its ends lie too far apart");
    }
}

// Moves coordinate pair (pa, pb) of end P onto the boundary pa = c, with Q the other end.
// `a` is the axis being fixed, `b` the one computed. Values are exact: for segments whose
// ends lie within 32767 of each other this equals the 16-bit two's complement computation.
std::int32_t InterceptOther(std::int32_t pa, std::int32_t pb, std::int32_t qa, std::int32_t qb,
                            std::int32_t c) {
    const std::int64_t d_major = static_cast<std::int64_t>(qa) - pa;
    const std::int64_t n = static_cast<std::int64_t>(qb) - pb;
    const std::int64_t d = static_cast<std::int64_t>(c) - pa;
    CheckDivision(n, d_major);
    const std::int64_t q = n / d_major;
    const std::int64_t r = n - q * d_major;
    const std::int64_t product = 2 * r * d;
    CheckDivision(product, d_major);
    const std::int64_t t = product / d_major;
    const std::int64_t h = t >= 0 ? (t + 1) >> 1 : t >> 1;
    return static_cast<std::int32_t>(pb + q * d + h);
}

struct ClipEnd {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool moved = false;
};

// Cohen-Sutherland clipping of S to E; false when the segment lies outside.
bool ClipSegment(const ClipRect& c, ClipEnd& s, ClipEnd& e) {
    ClipEnd* ends[2] = {&s, &e};
    // Every move puts one coordinate on a boundary within the segment, so the loop ends
    // after a few rounds; the bound only guards against the impossible.
    for (int round = 0; round < 16; ++round) {
        const unsigned code_s = OutcodeOf(c, ends[0]->x, ends[0]->y);
        const unsigned code_e = OutcodeOf(c, ends[1]->x, ends[1]->y);
        if (code_s == 0 && code_e == 0) {
            return true;
        }
        if ((code_s & code_e) != 0) {
            return false;
        }
        if (code_s == 0) {
            std::swap(ends[0], ends[1]);
        }
        ClipEnd& p = *ends[0];
        const ClipEnd& q = *ends[1];
        const unsigned code = OutcodeOf(c, p.x, p.y);
        if (code & Outcode::kLeft) {
            p.y = InterceptOther(p.x, p.y, q.x, q.y, c.xmin);
            p.x = c.xmin;
        } else if (code & Outcode::kRight) {
            p.y = InterceptOther(p.x, p.y, q.x, q.y, c.xmax);
            p.x = c.xmax;
        } else if (code & Outcode::kAbove) {
            p.x = InterceptOther(p.y, p.x, q.y, q.x, c.ymin);
            p.y = c.ymin;
        } else {
            p.x = InterceptOther(p.y, p.x, q.y, q.x, c.ymax);
            p.y = c.ymax;
        }
        p.moved = true;
    }
    return false;
}

// Consumes the next bit of the dash pattern: the pattern rotates left by one.
bool NextStyleBit(std::uint16_t& style) {
    const bool bit = (style & 0x8000) != 0;
    style = static_cast<std::uint16_t>((style << 1) | (style >> 15));
    return bit;
}

void StepSegment(Context& ctx, const ClipEnd& s, const ClipEnd& e) {
    DrawingState& d = ctx.drawing;
    ClipEnd start = s;
    ClipEnd end = e;
    if (e.x < s.x || (e.x == s.x && e.moved)) {
        std::swap(start, end);
    }
    const std::int32_t dx = end.x - start.x;
    const std::int32_t dy = end.y - start.y;
    const std::int32_t step_y = dy >= 0 ? 1 : -1;
    const std::int32_t ady = std::abs(dy);
    const bool x_major = dx > ady;
    const std::int64_t major = x_major ? dx : ady;
    const std::int64_t minor = x_major ? ady : dx;
    // Pixel k lies (4 * minor * k + 3 * major) / (4 * major) steps along the minor axis:
    // the remainder is carried from pixel to pixel (minor <= major, so it passes the divisor
    // at most once per pixel), and the quotient is the minor coordinate. The carry is taken
    // without a branch: its pattern follows the slope, which a branch predictor guesses badly.
    const std::int64_t divisor = 4 * major;
    const std::int64_t step = 4 * minor;
    std::int64_t remainder = 3 * major;
    // Each pixel is one step along the major axis from the last and, with the carry, one
    // along the minor axis.
    const std::int32_t major_x = x_major ? 1 : 0;
    const std::int32_t major_y = x_major ? 0 : step_y;
    const std::int32_t minor_x = x_major ? 0 : 1;
    const std::int32_t minor_y = x_major ? step_y : 0;
    // The pattern and the colour live in locals through the loop: the pixel writes could
    // alias them, and would make every pixel load and store them again.
    std::uint16_t style = d.line_style;
    const std::uint8_t colour = d.plot_colour;
    const Canvas::PageWriter page = ctx.canvas.ActivePageWriter();
    // The clipped ends lie inside the clip rectangle, and every pixel lies between them on
    // both axes, so no pixel needs the clip test. When both ends are on the page too, no
    // pixel needs the page's test either.
    const bool on_page = page.Contains(start.x, start.y) && page.Contains(end.x, end.y);
    std::int32_t x = start.x;
    std::int32_t y = start.y;
    for (std::int64_t k = 0; k <= major; ++k) {
        if (k > 0) {
            remainder += step;
            const std::int32_t carry = remainder >= divisor ? 1 : 0;
            remainder -= carry * divisor;
            x += major_x + carry * minor_x;
            y += major_y + carry * minor_y;
        }
        if (NextStyleBit(style)) {
            if (on_page) {
                page.WriteInside(x, y, colour);
            } else {
                page.Write(x, y, colour);
            }
        }
    }
    d.line_style = style;
}

}  // namespace

void DrawClippedLine(Context& ctx, Point16 start) {
    DrawingState& d = ctx.drawing;
    ClipEnd s{start.x, start.y, false};
    ClipEnd e{d.pending_end.x, d.pending_end.y, false};
    if (ClipSegment(d.clip_rect, s, e)) {
        if (d.line_style == kSolid && s.y == e.y) {
            const std::int32_t left = std::min(s.x, e.x);
            ctx.canvas.HorizontalRun(left, s.y, std::abs(e.x - s.x) + 1, d.plot_colour);
        } else {
            StepSegment(ctx, s, e);
        }
    }
    d.pending_end = d.last_point;
}

void FillRect(Context& ctx, Point16 corner) {
    DrawingState& d = ctx.drawing;
    const ClipRect& c = d.clip_rect;
    const std::int32_t x_low = std::min(corner.x, d.pending_end.x);
    const std::int32_t x_high = std::max(corner.x, d.pending_end.x);
    const std::int32_t y_low = std::min(corner.y, d.pending_end.y);
    const std::int32_t y_high = std::max(corner.y, d.pending_end.y);
    if (x_high >= c.xmin && x_low <= c.xmax && y_high >= c.ymin && y_low <= c.ymax) {
        const std::int32_t left = std::clamp<std::int32_t>(x_low, c.xmin, c.xmax);
        const std::int32_t right = std::clamp<std::int32_t>(x_high, c.xmin, c.xmax);
        const std::int32_t top = std::clamp<std::int32_t>(y_low, c.ymin, c.ymax);
        const std::int32_t bottom = std::clamp<std::int32_t>(y_high, c.ymin, c.ymax);
        ctx.canvas.FillBox(left, top, right, bottom, d.plot_colour);
    }
    d.line_style = kSolid;
}

void DrawLine(Context& ctx, std::int16_t colour, std::int16_t style, std::int16_t form) {
    DrawingState& d = ctx.drawing;
    MarkDisplayUsed(ctx);
    const Point16 first = ResolvePoint(ctx, d.first_point).point;
    const Point16 second = ResolvePoint(ctx, d.second_point).point;
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    d.pending_end = second;
    d.line_style = static_cast<std::uint16_t>(style);
    SelectPlotColour(ctx, colour);
    switch (form) {
        case 0:
            DrawClippedLine(ctx, first);
            break;
        case 1: {
            const Point16 edges[4][2] = {{{first.x, second.y}, {second.x, second.y}},
                                         {{first.x, first.y}, {second.x, first.y}},
                                         {{second.x, first.y}, {second.x, second.y}},
                                         {{first.x, first.y}, {first.x, second.y}}};
            for (const auto& edge : edges) {
                d.pending_end = edge[1];
                DrawClippedLine(ctx, edge[0]);
            }
            break;
        }
        case 2:
            FillRect(ctx, first);
            break;
        default:
            d.line_style = kSolid;
            RaiseError(
                err::kIllegalFunctionCall,
                "form " + std::to_string(form) + " is not 0 (line), 1 (box) or 2 (filled box)");
    }
    d.line_style = kSolid;
    d.pending_end = d.last_point;
}

}  // namespace vornik
