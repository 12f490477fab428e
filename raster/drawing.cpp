/*
 * Switches display modes, clears the screen, sets colours and turns stored points into pixel
 * positions, all on state held in the Context. A constant mode table supplies the sizes, colour
 * limits, page sizes and aspects, and CurrentMode picks the row by the mode number. The point
 * setters only fill a register; ResolvePoint later empties it, moves the last point and tells
 * whether it lies inside the clip rectangle, and plotting writes a pixel only then. GraphicsReset
 * and LoadDefaultPalette read the current mode, so the mode number has to be stored before they
 * run.
 */
#include "raster/drawing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "raster/lines.hpp"
#include "raster/viewport.hpp"
#include "runtime/error.hpp"

namespace vornik {
namespace {

// The 16 colours of the enhanced display that the 350-line mode's registers hold by default:
// the standard RGBI colours, brown included, in its 64-colour values.
constexpr Palette kEnhancedDefaultPalette{
    .registers = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
                  0x3D, 0x3E, 0x3F},
    .border = 0,
    .values = ColourValues::Enhanced64};

// Mode 0 stands for every text mode; 7 to 10 are the graphics modes of the table. The aspect
// values make a circle round on a 4:3 screen: (4/3) / (width / height) and its inverse, in
// 1/256, rounded to the nearest: 213 and 307 for 320 x 200, 107 and 614 for 640 x 200, 187
// and 351 for 640 x 350.
constexpr std::array<ModeDescriptor, 5> kModeTable{{
    {.mode_number = 0,
     .hardware_mode = 0x03,
     .graphics = false,
     .monochrome = false,
     .text_columns = 80,
     .text_rows = 25,
     .text_cell_height = 8,
     .width = 640,
     .height = 200,
     .highest_colour = 15,
     .highest_palette_value = 15,
     .page_memory_kib = 4,
     .default_foreground = 7,
     .default_palette = {},
     .aspect_first = 0,
     .aspect_second = 0},
    {.mode_number = 7,
     .hardware_mode = 0x0D,
     .graphics = true,
     .monochrome = false,
     .text_columns = 40,
     .text_rows = 25,
     .text_cell_height = 8,
     .width = 320,
     .height = 200,
     .highest_colour = 15,
     .highest_palette_value = 15,
     .page_memory_kib = 32,
     .default_foreground = 15,
     .default_palette = {},
     .aspect_first = 213,
     .aspect_second = 307},
    {.mode_number = 8,
     .hardware_mode = 0x0E,
     .graphics = true,
     .monochrome = false,
     .text_columns = 80,
     .text_rows = 25,
     .text_cell_height = 8,
     .width = 640,
     .height = 200,
     .highest_colour = 15,
     .highest_palette_value = 15,
     .page_memory_kib = 64,
     .default_foreground = 15,
     .default_palette = {},
     .aspect_first = 107,
     .aspect_second = 614},
    {.mode_number = 9,
     .hardware_mode = 0x10,
     .graphics = true,
     .monochrome = false,
     .text_columns = 80,
     .text_rows = 25,
     .text_cell_height = 14,
     .width = 640,
     .height = 350,
     .highest_colour = 15,
     .highest_palette_value = 63,
     .page_memory_kib = 128,
     .default_foreground = 15,
     .default_palette = kEnhancedDefaultPalette,
     .aspect_first = 187,
     .aspect_second = 351},
    {.mode_number = 10,
     .hardware_mode = 0x0F,
     .graphics = true,
     .monochrome = true,
     .text_columns = 80,
     .text_rows = 25,
     .text_cell_height = 14,
     .width = 640,
     .height = 350,
     .highest_colour = 3,
     .highest_palette_value = 8,
     .page_memory_kib = 64,
     .default_foreground = 3,
     .default_palette = {},
     .aspect_first = 187,
     .aspect_second = 351},
}};

// The display is a colour one: it shows every mode of the table but the monochrome one.
constexpr bool DisplayCanShow(const ModeDescriptor& mode) {
    return !mode.monochrome;
}

// Every mode the display shows fits the canvas: its size, and its pages in the page numbers.
constexpr bool ModesFitTheCanvas() {
    for (const ModeDescriptor& mode : kModeTable) {
        // Text rows are skipped because PageCount gives them one page whatever their page size.
        if (mode.graphics && DisplayCanShow(mode) &&
            (mode.width > kMaxCanvasWidth || mode.height > kMaxCanvasHeight ||
             kDisplayMemoryKib / mode.page_memory_kib > kMaxPages)) {
            return false;
        }
    }
    return true;
}
static_assert(ModesFitTheCanvas());

// The text window is the top 24 rows of the text grid; the bottom row is the 25th.
constexpr int kTextWindowRows = 24;

void ClearPixelRows(Context& ctx, int first_row, int last_row) {
    ctx.canvas.FillBox(0, first_row, ctx.canvas.Width() - 1, last_row, 0);
}

int TextWindowPixelRows(const Context& ctx) {
    // The bottom row starts right below: 24 * 8 = 192 leaves pixel rows 192 to 199 in mode 7, and
    // 24 * 14 = 336 leaves 336 to 349 in mode 9.
    return kTextWindowRows * CurrentMode(ctx).text_cell_height;
}
void ClearTextWindow(Context& ctx) {
    ClearPixelRows(ctx, 0, TextWindowPixelRows(ctx) - 1);
}
void ClearBottomRow(Context& ctx) {
    ClearPixelRows(ctx, TextWindowPixelRows(ctx), ctx.canvas.Height() - 1);
}

void GraphicsClear(Context& ctx) {
    // FillRect is passed just one corner; the opposite corner and the colour have to be in
    // pending_end and plot_colour before the call. The partial reset keeps the viewport but moves
    // the last point back to its centre, and the plot colour ends as the foreground, not as it was
    // before.
    DrawingState& d = ctx.drawing;
    SelectPlotColour(ctx, d.background_colour);
    d.pending_end = Point16{d.clip_rect.xmax, d.clip_rect.ymax};
    FillRect(ctx, Point16{d.clip_rect.xmin, d.clip_rect.ymin});
    GraphicsReset(ctx, ResetForm::Partial);
    SelectPlotColour(ctx, d.foreground_colour);
}

void LoadDefaultPalette(Context& ctx) {
    ctx.palette = CurrentMode(ctx).default_palette;
}

// Display pages of a mode: as many as its page size fits in the display memory. The text
// console shows one page.
int PageCount(const ModeDescriptor& mode) {
    return mode.graphics ? kDisplayMemoryKib / mode.page_memory_kib : 1;
}

// Checks an optional-argument list: at most `max_positions`, every present value 0..255.
void CheckOptionalArgs(OptionalArgs args, std::size_t max_positions) {
    // An absent entry passes, and so does a list shorter than max_positions. Holding each present
    // value to 255 is what lets SetMode and SetColour narrow them to 8 bits without loss.
    if (args.size() > max_positions) {
        RaiseError(err::kIllegalFunctionCall, std::to_string(args.size()) +
                                                  " arguments given, at most " +
                                                  std::to_string(max_positions) + " taken");
    }
    for (const OptionalArg& arg : args) {
        if (arg && *arg > 255) {
            RaiseError(err::kIllegalFunctionCall,
                       "argument " + std::to_string(*arg) + " is above 255");
        }
    }
}

OptionalArg ArgAt(OptionalArgs args, std::size_t index) {
    return index < args.size() ? args[index] : OptionalArg{};
}

void LoadPoint(Context& ctx, PointRegister& reg, std::uint8_t kind, std::int16_t x, std::int16_t y,
               float xs, float ys) {
    // The register is replaced as a whole, so nothing of an unused earlier point remains. Loading
    // either point also drops the pending arc angles and aspect, which is why those have to be set
    // after the point.
    reg = PointRegister{.kind = kind, .x = x, .x_single = xs, .y = y, .y_single = ys};
    CircleOptions& options = ctx.drawing.circle_options;
    options.start_given = false;
    options.end_given = false;
    options.aspect_given = false;
    options.x_scaled = false;
}

// A single-precision coordinate rounded, ties to even, and cut to its low 16 bits.
std::int16_t SingleToCoordinate(float value) {
    const double rounded = RoundHalfEven(static_cast<double>(value));
    // NaN and the infinities fail the first test. The second limit stays below 2^63, about
    // 9.22e18, so the conversion to 64 bits is defined. Smaller values wrap and do not fail:
    // 40000.0 becomes -25536 and 65537.0 becomes 1.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.0e18) {
        RaiseError(err::kOverflow, "a coordinate beyond the range of whole numbers");
    }
    const auto whole = static_cast<std::int64_t>(rounded);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFF));
}

}  // namespace

double RoundHalfEven(double value) {
    // nearbyint follows the current floating-point rounding mode. Ties go to even, 0.5 to 0 and
    // 1.5 to 2, only while that is the default round-to-nearest; code that changes the mode would
    // shift coordinates too.
    return std::nearbyint(value);
}

const ModeDescriptor* FindMode(std::uint8_t mode_number) {
    for (const ModeDescriptor& mode : kModeTable) {
        if (mode.mode_number == mode_number) {
            return &mode;
        }
    }
    return nullptr;
}

const ModeDescriptor& CurrentMode(const Context& ctx) {
    // A number without a row falls back to the text mode, so callers get a usable descriptor and
    // InTextMode answers true.
    const ModeDescriptor* mode = FindMode(ctx.display.mode_number);
    return mode ? *mode : kModeTable[0];
}

bool InTextMode(const Context& ctx) {
    return !CurrentMode(ctx).graphics;
}

void RecordStartupDisplay(Context& ctx) {
    // The program starts on a text console: it counts as mode 0 with colour.
    DisplayState& display = ctx.display;
    // The start-up record is stored first and copied from, so RestoreStartupDisplay later compares
    // against the same values. The palette is left alone here: clearing display_used makes the
    // next MarkDisplayUsed load it.
    display.startup = StartupDisplay{};
    display.mode_number = display.startup.mode_number;
    display.colour_switch = display.startup.colour_switch;
    display.hardware_mode = kModeTable[0].hardware_mode;
    display.text_columns = display.startup.text_columns;
    display.text_rows = display.startup.text_rows;
    display.pages = 1;
    display.display_used = false;
    ctx.canvas.SelectPages(display.startup.active_page, display.startup.visible_page);
}

void MarkDisplayUsed(Context& ctx) {
    // Later calls must not load the palette again, or they would throw away a background colour
    // set through SetColour.
    if (ctx.display.display_used) {
        return;
    }
    ctx.display.display_used = true;
    LoadDefaultPalette(ctx);
}

void RestoreStartupDisplay(Context& ctx) {
    DisplayState& display = ctx.display;
    const StartupDisplay& startup = display.startup;
    const ModeDescriptor& text_mode = kModeTable[0];
    const bool differs = display.mode_number != startup.mode_number ||
                         display.colour_switch != startup.colour_switch ||
                         display.text_columns != startup.text_columns ||
                         display.text_rows != startup.text_rows;
    if (differs) {
        // This has to ask for the current mode before mode_number is overwritten below, or an open
        // graphics display would no longer be recognised.
        if (CurrentMode(ctx).graphics) {
            ctx.platform.CloseGraphicsDisplay();
        }
        ctx.canvas.Clear();  // setting the start-up mode clears the screen
    }
    display.mode_number = startup.mode_number;
    display.colour_switch = startup.colour_switch;
    display.hardware_mode = text_mode.hardware_mode;
    display.text_columns = startup.text_columns;
    display.text_rows = startup.text_rows;
    display.pages = 1;
    // Runs even when nothing differed, so palette changes made in the start-up mode are undone as
    // well.
    LoadDefaultPalette(ctx);
    ctx.canvas.SelectPages(startup.active_page, startup.visible_page);
}

void SetMode(Context& ctx, OptionalArgs args) {
    // Everything is checked before anything changes, so a refused mode leaves the display
    // and the drawing state exactly as they were.
    if (args.empty()) {
        RaiseError(err::kIllegalFunctionCall, "no argument given");
    }
    CheckOptionalArgs(args, 4);
    DisplayState& display = ctx.display;
    const OptionalArg mode_arg = ArgAt(args, 0);
    const OptionalArg switch_arg = ArgAt(args, 1);
    const OptionalArg active_arg = ArgAt(args, 2);
    const OptionalArg visible_arg = ArgAt(args, 3);

    const std::uint16_t mode_number = mode_arg ? *mode_arg : display.mode_number;
    bool colour_switch = display.colour_switch;
    // With no switch argument, naming a mode turns the switch on for mode 0 and off for the
    // others, while leaving the mode out keeps the present switch. Mode 7 alone therefore gives
    // false.
    if (switch_arg) {
        colour_switch = *switch_arg != 0;
    } else if (mode_arg) {
        colour_switch = mode_number == 0;
    }
    const bool mode_changes = mode_number != display.mode_number;
    auto active = static_cast<std::uint8_t>(ctx.canvas.ActivePageNumber());
    auto visible = static_cast<std::uint8_t>(ctx.canvas.VisiblePageNumber());
    // An active page given alone is shown too; a visible page given alone leaves the active one.
    // With neither, a new mode starts at page 0 and the same mode keeps its pages. Mode 7 with
    // active page 1 thus also shows page 1.
    if (active_arg) {
        active = static_cast<std::uint8_t>(*active_arg);
        visible = visible_arg ? static_cast<std::uint8_t>(*visible_arg) : active;
    } else if (visible_arg) {
        visible = static_cast<std::uint8_t>(*visible_arg);
    } else if (mode_changes) {
        active = 0;
        visible = 0;
    }

    // A request that changes nothing ends here, so it neither resets the colours nor clears the
    // canvas nor counts as use of the display.
    if (!mode_changes && colour_switch == display.colour_switch &&
        active == ctx.canvas.ActivePageNumber() && visible == ctx.canvas.VisiblePageNumber()) {
        return;
    }
    const ModeDescriptor* mode =
        mode_number > 13 ? nullptr : FindMode(static_cast<std::uint8_t>(mode_number));
    // Modes 1 to 6 and 11 to 13 have no row and come back null like those above 13. Mode 10 has a
    // row but DisplayCanShow refuses it, which gives the second message.
    if (mode == nullptr || !DisplayCanShow(*mode)) {
        RaiseError(err::kIllegalFunctionCall,
                   "mode " + std::to_string(mode_number) +
                       (mode == nullptr ? " does not exist (modes are 0 and 7 to 10)"
                                        : " needs a monochrome display"));
    }
    // A page beyond the last one of the new mode: the previous mode stays as it was.
    const int pages = PageCount(*mode);
    // Pages count from 0, so a page equal to the count is already too high, and a text mode
    // accepts page 0 alone. A page carried over from the old mode is tested as well, as when a new
    // mode comes with a visible page but no active one.
    if (active >= pages || visible >= pages) {
        RaiseError(err::kIllegalFunctionCall,
                   "page " + std::to_string(active >= pages ? active : visible) +
                       " does not exist (the last page is " + std::to_string(pages - 1) + ")");
    }
    const bool hardware_changes = mode->hardware_mode != display.hardware_mode;
    if (hardware_changes && mode->graphics) {
        std::string why;
        // Opening can fail, so it happens before the first field changes. It is also called when
        // one graphics mode follows another, because their hardware modes differ.
        if (!ctx.platform.OpenGraphicsDisplay(why)) {
            RaiseError(err::kIllegalFunctionCall, "cannot open the display: " + why);
        }
        ctx.platform.ShowsCanvas(ctx.canvas, ctx.palette);
    }

    MarkDisplayUsed(ctx);
    DrawingState& d = ctx.drawing;
    display.mode_number = mode->mode_number;
    display.colour_switch = colour_switch;
    display.pages = static_cast<std::uint8_t>(pages);
    display.text_columns = mode->text_columns;
    display.text_rows = mode->text_rows;
    // These go back to the mode's defaults even when just the page or the switch changes: in mode
    // 7, selecting page 1 restores foreground 15 and background 0 while the pixels stay as they
    // are.
    d.foreground_colour = mode->default_foreground;
    d.background_colour = 0;
    d.plot_colour = mode->default_foreground;
    ctx.palette.border = 0;
    if (hardware_changes) {
        if (!mode->graphics) {
            ctx.platform.CloseGraphicsDisplay();
        }
        display.hardware_mode = mode->hardware_mode;
        // Setting the hardware mode clears the whole display memory, every page.
        if (mode->graphics) {
            ctx.canvas.Reshape(mode->width, mode->height, pages);
        } else {
            ctx.canvas.Clear();
            ctx.text_screen.Clear();
        }
        // A new canvas has no window: its coordinates are physical again.
        d.logical_coordinates = false;
        GraphicsReset(ctx, ResetForm::Full);
        LoadDefaultPalette(ctx);
    }
    ctx.canvas.SelectPages(active, visible);
}

void GraphicsReset(Context& ctx, ResetForm form) {
    DrawingState& d = ctx.drawing;
    const ModeDescriptor& mode = CurrentMode(ctx);
    // A partial reset keeps the viewport and line style and renews the turtle, the last point and
    // the mapping. A full one first opens the clip rectangle to the whole picture, 0 to 319 by 0
    // to 199 in mode 7, both ends included.
    if (form == ResetForm::Full) {
        d.line_style = 0xFFFF;
        d.viewport_set = false;
        d.clip_rect = ClipRect{0, static_cast<std::int16_t>(mode.width - 1), 0,
                               static_cast<std::int16_t>(mode.height - 1)};
        d.view_origin = Point16{};
    }
    d.turtle = TurtleSettings{};
    d.turtle.aspect = static_cast<float>(mode.aspect_first) / 256.0f;
    d.last_point_fraction_x = 128;
    d.last_point_fraction_y = 128;
    const ClipRect& c = d.clip_rect;
    // The centre is the low edge plus half the pixel count, cut down: 0 to 319 gives 0 + 320 / 2 =
    // 160, and 100 to 200 gives 100 + 101 / 2 = 150. It needs the final clip rectangle, hence its
    // place after the full reset.
    d.last_point = Point16{static_cast<std::int16_t>(c.xmin + (c.xmax - c.xmin + 1) / 2),
                           static_cast<std::int16_t>(c.ymin + (c.ymax - c.ymin + 1) / 2)};
    RecomputeWindowMapping(d);
}

void ClearScreen(Context& ctx, std::int16_t option) {
    if (option < -1 || option > 2) {
        RaiseError(err::kIllegalFunctionCall,
                   "option " + std::to_string(option) + " is not -1, 0, 1 or 2");
    }
    MarkDisplayUsed(ctx);
    if (InTextMode(ctx)) {
        // The text screen: -1 and 0 clear it all, 2 the text window above the bottom row,
        // 1 nothing; the cursor goes home with every clear.
        if (option == 1) {
            return;
        }
        if (option == 2) {
            // Rows count from 0, so kTextRows - 1 is the bottom row and the clear stops one above
            // it.
            ctx.text_screen.ClearRows(0, kTextRows - 2);
            ctx.text_screen.HomeCursor();
        } else {
            ctx.text_screen.Clear();
        }
        ctx.platform.PresentText(ctx.text_screen, false);
        return;
    }
    const bool viewport = ctx.drawing.viewport_set;
    switch (option) {
        case -1:
        case 0:
            // Option 0 reaches beyond a viewport, while -1 with a viewport clears only inside it.
            // The bottom row is cleared last, so it ends as colour 0 even where the clip rectangle
            // reached into it.
            if (option == 0 || !viewport) {
                ClearTextWindow(ctx);
                GraphicsClear(ctx);
                ClearBottomRow(ctx);
            } else {
                GraphicsClear(ctx);
            }
            break;
        case 1:
            GraphicsClear(ctx);
            if (!viewport) {
                ClearBottomRow(ctx);
            }
            break;
        default:
            // Option 2 touches pixels only; the last point, turtle and plot colour stay.
            ClearTextWindow(ctx);
            break;
    }
}

void SetColour(Context& ctx, OptionalArgs args) {
    CheckOptionalArgs(args, 2);
    const OptionalArg foreground = ArgAt(args, 0);
    const OptionalArg background = ArgAt(args, 1);
    const ModeDescriptor& mode = CurrentMode(ctx);
    // Both limits are checked before anything is stored, so a bad background leaves the foreground
    // unchanged too. The limits differ: in mode 9 the foreground goes up to 15 and the background
    // up to 63, since it is a palette value and not a colour index.
    if (foreground && *foreground > mode.highest_colour) {
        RaiseError(err::kIllegalFunctionCall, "colour " + std::to_string(*foreground) +
                                                  " is above " +
                                                  std::to_string(mode.highest_colour));
    }
    if (background && *background > mode.highest_palette_value) {
        RaiseError(err::kIllegalFunctionCall, "background colour " + std::to_string(*background) +
                                                  " is above " +
                                                  std::to_string(mode.highest_palette_value));
    }
    // Has to run before the register is written: on first use it loads the default palette, which
    // would overwrite the new background.
    MarkDisplayUsed(ctx);
    if (foreground) {
        ctx.drawing.foreground_colour = static_cast<std::uint8_t>(*foreground);
    }
    if (background) {
        // The background colour is what index 0 shows; pixels keep their index.
        ctx.palette.registers[0] = static_cast<std::uint8_t>(*background);
    }
}

void SetFirstPoint(Context& ctx, std::int16_t x, std::int16_t y) {
    LoadPoint(ctx, ctx.drawing.first_point, point_kind::kAbsoluteInteger, x, y, 0, 0);
}
void SetSecondPoint(Context& ctx, std::int16_t x, std::int16_t y) {
    LoadPoint(ctx, ctx.drawing.second_point, point_kind::kAbsoluteInteger, x, y, 0, 0);
}
void SetFirstPointRelative(Context& ctx, std::int16_t x, std::int16_t y) {
    LoadPoint(ctx, ctx.drawing.first_point, point_kind::kRelativeInteger, x, y, 0, 0);
}
void SetSecondPointRelative(Context& ctx, std::int16_t x, std::int16_t y) {
    LoadPoint(ctx, ctx.drawing.second_point, point_kind::kRelativeInteger, x, y, 0, 0);
}

namespace {
void PlotWith(Context& ctx, std::int16_t colour) {
    // Refusing text mode here leaves the register untouched; ResolvePoint would raise the same
    // error only after emptying it.
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    MarkDisplayUsed(ctx);
    SelectPlotColour(ctx, colour);
    const ResolvedPoint p = ResolvePoint(ctx, ctx.drawing.first_point);
    // An empty register reports inside as false, so nothing is plotted at the last point, though
    // the plot colour has already changed.
    if (p.inside) {
        ctx.canvas.WritePixel(p.point.x, p.point.y, ctx.drawing.plot_colour);
    }
}
}  // namespace

void PlotPoint(Context& ctx) {
    PlotWith(ctx, ctx.drawing.foreground_colour);
}
void ResetPoint(Context& ctx) {
    PlotWith(ctx, ctx.drawing.background_colour);
}

std::uint8_t ReduceColour(const Context& ctx, std::int16_t colour) {
    // The low byte is taken first and then capped: in mode 7, 20 gives 15, 256 gives 0, and -2,
    // whose low byte is 254, gives 15.
    const auto low = static_cast<std::uint8_t>(static_cast<std::uint16_t>(colour) & 0xFF);
    const std::uint8_t highest = CurrentMode(ctx).highest_colour;
    return low > highest ? highest : low;
}

void SelectPlotColour(Context& ctx, std::int16_t colour) {
    // Handled before the reduction, which would read -1 as 255 and return the highest colour.
    if (colour == -1) {
        colour = ctx.drawing.foreground_colour;
    }
    ctx.drawing.plot_colour = ReduceColour(ctx, colour);
}

namespace {
// A point through the window's mapping, in single precision, each step rounded to single
// on its own: an absolute point onto the viewport (still relative to ViewOrigin), a
// relative one only scaled. Each result is rounded as a single-precision point is.
// Kept out of line, so that ResolvePoint without a window stays as short as before.
[[gnu::noinline]] Point16 MapLogicalPoint(const DrawingState& d, const PointRegister& reg) {
    const WindowMapping& m = d.mapping;
    // The kind bits choose per axis: 0x02 takes x and 0x20 takes y from the single-precision
    // fields, and 0x08 marks an offset from the last point.
    float x = (reg.kind & 0x02) ? reg.x_single : static_cast<float>(reg.x);
    float y = (reg.kind & 0x20) ? reg.y_single : static_cast<float>(reg.y);
    if ((reg.kind & 0x08) == 0) {
        x -= d.window.x_low;
        y -= d.window.y_low;
    }
    // With x_low -100, x_scale 1.6 and x_start 0, an absolute 50 becomes (50 + 100) * 1.6 = 240,
    // while a relative 50 becomes 80, as an offset has no origin to shift.
    x *= m.x_scale;
    y *= m.y_scale;
    if ((reg.kind & 0x08) == 0) {
        x += m.x_start;
        y += m.y_start;
    }
    return Point16{SingleToCoordinate(x), SingleToCoordinate(y)};
}
}  // namespace

ResolvedPoint ResolvePoint(Context& ctx, PointRegister& reg) {
    DrawingState& d = ctx.drawing;
    // An empty register changes nothing and raises no error, even in text mode.
    if (reg.kind == point_kind::kEmpty) {
        return ResolvedPoint{d.last_point, false};
    }
    std::int16_t x = 0;
    std::int16_t y = 0;
    if (d.logical_coordinates) {
        const Point16 mapped = MapLogicalPoint(d, reg);
        x = mapped.x;
        y = mapped.y;
    } else {
        x = (reg.kind & 0x02) ? SingleToCoordinate(reg.x_single) : reg.x;
        y = (reg.kind & 0x20) ? SingleToCoordinate(reg.y_single) : reg.y;
    }
    const Point16 base = (reg.kind & 0x08) ? d.last_point : d.view_origin;
    // The sum wraps to 16 bits and does not fail: 32767 + 1 becomes -32768.
    x = static_cast<std::int16_t>(static_cast<std::uint16_t>(x) +
                                  static_cast<std::uint16_t>(base.x));
    y = static_cast<std::int16_t>(static_cast<std::uint16_t>(y) +
                                  static_cast<std::uint16_t>(base.y));
    // The last point moves even when it falls outside the clip rectangle, so later relative points
    // count from the unclipped position. The text mode error comes after this and after the
    // register is emptied, so a refused point is still used up.
    d.last_point = Point16{x, y};
    d.last_point_fraction_x = 128;
    d.last_point_fraction_y = 128;
    d.pending_end = d.last_point;
    reg = PointRegister{};
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    return ResolvedPoint{d.last_point, InsideClip(d.clip_rect, x, y)};
}

}  // namespace vornik
