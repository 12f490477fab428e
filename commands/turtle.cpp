/*
 * Runs turtle command strings: RunTurtle readies the context and hands the string to the scanner,
 * which calls the handler that kTurtleCommands gives for each letter. Relative moves are scaled
 * and then rotated in RelativeMove, and they and the absolute ones end in FinishMove, which draws
 * the stroke and sets the pen. In ctx.drawing, B and N leave flags that the next move uses up,
 * while scale, angle and colour outlast the string. The pen is a whole pixel plus a fraction in
 * 256ths, so rotated moves keep their remainders.
 */
#include "commands/turtle.hpp"

#include <array>
#include <cmath>
#include <string>

#include "commands/scanner.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "raster/lines.hpp"
#include "runtime/error.hpp"

namespace vornik {

namespace {

// Below this much free capacity the storage is compacted first, so that a paint command
// finds room for its queue of pending runs.
constexpr std::uint16_t kFillQueueReserveBytes = 900;
// pi/180 as the single-precision constant the angle commands multiply by.
constexpr float kRadiansPerDegree = 0.0174532924f;
constexpr std::uint8_t kMaxQuarterTurns = 3;
constexpr std::uint16_t kMaxTurnDegrees = 360;
constexpr std::uint8_t kCentreFraction = 128;
constexpr double kFractionsPerPixel = 256.0;
constexpr double kInt32Limit = 2147483648.0;

std::int16_t Wrap16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

void FinishMove(Context& ctx, Point16 target, std::uint8_t fraction_x, std::uint8_t fraction_y) {
    DrawingState& d = ctx.drawing;
    if (!d.turtle.blank_move) {
        // The stroke starts at the old pen, so this has to come before last_point is replaced
        // below.
        d.pending_end = d.last_point;
        DrawClippedLine(ctx, target);
    }
    if (!d.turtle.return_move) {
        d.last_point = target;
        d.last_point_fraction_x = fraction_x;
        d.last_point_fraction_y = fraction_y;
    }
    // Both prefixes hold for one move: in B R5 R1 just the R5 is blank.
    d.turtle.blank_move = false;
    d.turtle.return_move = false;
}

// One rotated component in 1/256 pixel: its whole part, carried with the axis's fraction.
std::int16_t RotatedWhole(double component, std::uint8_t& fraction) {
    const double scaled = std::nearbyint(component * kFractionsPerPixel);
    // Checked before the cast, as converting a double outside the int32 range is undefined
    // behaviour.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kInt32Limit) {
        RaiseError(err::kOverflow, "a turned move beyond the range of whole numbers");
    }
    const auto r = static_cast<std::int32_t>(scaled);
    // The shift rounds down and the mask gives the matching remainder, 0 to 255, for negatives
    // too. With a fraction of 128, -213 gives -1 and 43, and the sum 171 carries nothing; -2130
    // gives -9 and 174, and the sum 302 carries one, for -8 and a fraction of 46.
    std::int16_t whole = Wrap16(r >> 8);
    const std::uint16_t sum = static_cast<std::uint16_t>(fraction + (r & 0xFF));
    if (sum >= 256) {
        whole = Wrap16(whole + 1);
        fraction = static_cast<std::uint8_t>(sum - 256);
    } else {
        fraction = static_cast<std::uint8_t>(sum);
    }
    return whole;
}

void RelativeMove(Context& ctx, std::int16_t dx, std::int16_t dy) {
    const DrawingState& d = ctx.drawing;
    const TurtleSettings& t = d.turtle;
    if (t.scale != 0) {
        // Scale counts in quarters, so 4 leaves a distance as it is. The product wraps to 16 bits
        // before the division, which truncates towards zero: 3 at scale 1 gives 0.
        dx = static_cast<std::int16_t>(Wrap16(dx * t.scale) / 4);
        dy = static_cast<std::int16_t>(Wrap16(dy * t.scale) / 4);
    }
    std::uint8_t fraction_x = d.last_point_fraction_x;
    std::uint8_t fraction_y = d.last_point_fraction_y;
    if (t.rotation_on) {
        const double x = dx * static_cast<double>(t.cosine) + dy * static_cast<double>(t.y_into_x);
        const double y = dy * static_cast<double>(t.cosine) + dx * static_cast<double>(t.x_into_y);
        dx = RotatedWhole(x, fraction_x);
        dy = RotatedWhole(y, fraction_y);
    }
    const Point16 target{Wrap16(d.last_point.x + dx), Wrap16(d.last_point.y + dy)};
    FinishMove(ctx, target, fraction_x, fraction_y);
}

// Works out the factors once for RelativeMove to use. Canvas y grows downwards, so the minus sign
// in x_into_y makes 90 degrees turn a move to the right into one up. Rotation is switched on even
// for 0 degrees.
void SetTurnAngle(Context& ctx, std::uint16_t degrees) {
    TurtleSettings& t = ctx.drawing.turtle;
    const double r = degrees * static_cast<double>(kRadiansPerDegree);
    const double aspect = t.aspect;
    t.cosine = static_cast<float>(std::cos(r));
    t.x_into_y = static_cast<float>(-std::sin(r) * aspect);
    t.y_into_x = static_cast<float>(std::sin(r) / aspect);
    t.rotation_on = true;
}

void Up(Context& ctx, Argument n) {
    RelativeMove(ctx, 0, Wrap16(-n.value));
}
void Down(Context& ctx, Argument n) {
    RelativeMove(ctx, 0, n.value);
}
void Left(Context& ctx, Argument n) {
    RelativeMove(ctx, Wrap16(-n.value), 0);
}
void Right(Context& ctx, Argument n) {
    RelativeMove(ctx, n.value, 0);
}
void UpRight(Context& ctx, Argument n) {
    RelativeMove(ctx, n.value, Wrap16(-n.value));
}
void DownRight(Context& ctx, Argument n) {
    RelativeMove(ctx, n.value, n.value);
}
void DownLeft(Context& ctx, Argument n) {
    RelativeMove(ctx, Wrap16(-n.value), n.value);
}
void UpLeft(Context& ctx, Argument n) {
    RelativeMove(ctx, Wrap16(-n.value), Wrap16(-n.value));
}

// A sign on x alone makes the move relative: M+5,-3 is an offset, M5,-3 a position. The character
// is pushed back so that ReadNumber sees the sign or digit. An absolute move skips scale and
// rotation.
void Move(Context& ctx, Argument) {
    const std::uint8_t first = RequireChar(ctx);
    const bool relative = first == '+' || first == '-';
    PushBack(ctx);
    const std::int16_t x = ReadNumber(ctx);
    if (RequireChar(ctx) != ',') {
        RaiseError(err::kIllegalFunctionCall, "turtle command M needs x,y");
    }
    const std::int16_t y = ReadNumber(ctx);
    if (relative) {
        RelativeMove(ctx, x, y);
    } else {
        FinishMove(ctx, Point16{x, y}, kCentreFraction, kCentreFraction);
    }
}

void Angle(Context& ctx, Argument n) {
    // Just the low byte counts: 256 is taken as 0, while 260 gives 4 and is refused.
    const auto quarters = static_cast<std::uint8_t>(n.value & 0xFF);
    if (!n.given || quarters > kMaxQuarterTurns) {
        RaiseError(err::kIllegalFunctionCall,
                   n.given ? "turtle command A " + std::to_string(quarters) + " is above 3"
                           : std::string("turtle command A needs a number, 0 to 3"));
    }
    SetTurnAngle(ctx, static_cast<std::uint16_t>(quarters * 90));
}

void Turn(Context& ctx, Argument) {
    if (RequireChar(ctx) != 'A') {
        RaiseError(err::kIllegalFunctionCall, "turtle command T must be TA");
    }
    std::int16_t degrees = ReadNumber(ctx);
    // -90 becomes 270 and -360 becomes 0; -361 becomes -1, which is 65535 as an unsigned number
    // and fails the check below.
    if (degrees < 0) {
        degrees = Wrap16(degrees + 360);
    }
    if (static_cast<std::uint16_t>(degrees) > kMaxTurnDegrees) {
        RaiseError(err::kIllegalFunctionCall, "turtle command TA takes -360 to 360 degrees");
    }
    SetTurnAngle(ctx, static_cast<std::uint16_t>(degrees));
}

void Blank(Context& ctx, Argument) {
    ctx.drawing.turtle.blank_move = true;
}
void Return(Context& ctx, Argument) {
    ctx.drawing.turtle.return_move = true;
}
void Execute(Context& ctx, Argument) {
    RunSubstringNested(ctx);
}

void Colour(Context& ctx, Argument n) {
    if (!n.given) {
        RaiseError(err::kIllegalFunctionCall, "turtle command C needs a colour");
    }
    ctx.drawing.plot_colour = ReduceColour(ctx, n.value);
}

void Scale(Context& ctx, Argument n) {
    const auto scale = static_cast<std::uint16_t>(n.value);
    if (!n.given || scale == 0 || scale > 255) {
        RaiseError(err::kIllegalFunctionCall,
                   n.given ? "turtle command S " + std::to_string(n.value) + " is not 1 to 255"
                           : std::string("turtle command S needs a number, 1 to 255"));
    }
    ctx.drawing.turtle.scale = static_cast<std::uint8_t>(scale);
}

// P paint "," border: the plain fill from the pen. The queue takes the free block as it
// stands; RunTurtle compacted the storage beforehand if that block was small.
void Paint(Context& ctx, Argument) {
    const FreeBlock queue_block = BorrowFillQueueBlock(ctx);
    const std::int16_t paint = ReadNumber(ctx);
    if (RequireChar(ctx) != ',') {
        RaiseError(err::kIllegalFunctionCall, "turtle command P needs paint,border");
    }
    const std::int16_t border = ReadNumber(ctx);
    DrawingState& d = ctx.drawing;
    // Set once both numbers have been read, and even when the pen is outside the clip rectangle
    // and no fill runs, so later strokes use the paint colour.
    d.plot_colour = ReduceColour(ctx, paint);
    d.border_colour = ReduceColour(ctx, border);
    if (InsideClip(d.clip_rect, d.last_point.x, d.last_point.y)) {
        FillFromSeed(ctx, d.last_point, queue_block);
    }
}

// The flag is true for the handlers that use their Argument. The others ignore it; of these, M, T
// and P read their own input through the scanner.
constexpr std::array kTurtleCommandList{
    CommandEntry{'U', true, Up},        CommandEntry{'D', true, Down},
    CommandEntry{'L', true, Left},      CommandEntry{'R', true, Right},
    CommandEntry{'M', false, Move},     CommandEntry{'E', true, UpRight},
    CommandEntry{'F', true, DownRight}, CommandEntry{'G', true, DownLeft},
    CommandEntry{'H', true, UpLeft},    CommandEntry{'A', true, Angle},
    CommandEntry{'T', false, Turn},     CommandEntry{'B', false, Blank},
    CommandEntry{'N', false, Return},   CommandEntry{'X', false, Execute},
    CommandEntry{'C', true, Colour},    CommandEntry{'S', true, Scale},
    CommandEntry{'P', false, Paint},
};
constexpr CommandTable kTurtleCommands = MakeCommandTable(kTurtleCommandList);

}  // namespace

void RunTurtle(Context& ctx, StringValue command) {
    MarkDisplayUsed(ctx);
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    // Compaction can move the command's own bytes, so it comes before RunString starts reading
    // them.
    if (FreeBlockCapacity(ctx) < kFillQueueReserveBytes) {
        CompactStringStorage(ctx);
    }
    // An earlier string that ended after B or N, or in an error, can leave these set.
    ctx.drawing.turtle.blank_move = false;
    ctx.drawing.turtle.return_move = false;
    ctx.scanner.depth = 0;
    RunString(ctx, command, kTurtleCommands);
    ReleaseIfTemporary(ctx, command);
}

}  // namespace vornik
