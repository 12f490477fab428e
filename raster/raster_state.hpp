#pragma once
// The canvas, palette, display mode and the shared drawing state of the raster operations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/zeroed_bytes.hpp"

namespace vornik {

// The canvas of mode 7, the scene's mode.
constexpr int kCanvasWidth = 320;
constexpr int kCanvasHeight = 200;
// The widest and the tallest canvas of any mode (modes 8 and 9).
constexpr int kMaxCanvasWidth = 640;
constexpr int kMaxCanvasHeight = 350;
// Display memory of an EGA-class adapter: a mode has as many pages as its page size fits.
constexpr int kDisplayMemoryKib = 256;
// The most pages of any mode: mode 7's eight.
constexpr int kMaxPages = 8;

// The display memory: the pages of the current mode's canvas, one colour index a pixel. The
// primitives draw on the active page and ignore any coordinate outside the canvas, so no
// caller can reach memory beyond it; the display shows the visible page. Memory is taken
// only as pages are drawn on (for the pages up to the one drawn on): a page without memory
// reads as all 0 and costs nothing, from the start and again after a mode change, a clear or
// the taking of the pages. Every way of writing a pixel goes through ActivePixels, which
// gives the active page its memory; a 0 written on a page without memory is left out.
class Canvas {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pages of this size in the display memory.
    int PageCount() const { return page_count_; }
    int ActivePageNumber() const { return active_page_; }
    int VisiblePageNumber() const { return visible_page_; }

    bool Contains(int x, int y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }
    std::uint8_t ReadPixel(int x, int y) const {
        return Contains(x, y) && ActivePageHeld()
                   ? memory_[active_offset_ + static_cast<std::size_t>(y * width_ + x)]
                   : 0;
    }
    void WritePixel(int x, int y, std::uint8_t colour) {
        // A 0 on a page without memory changes nothing: the page reads as 0 already.
        if (Contains(x, y) && (colour != 0 || ActivePageHeld())) {
            ActivePixels()[static_cast<std::size_t>(y * width_ + x)] = colour;
        }
    }
    // The active page has memory. Without it, every pixel of the page is 0.
    bool ActivePageHeld() const { return active_offset_ + PagePixels() <= memory_.size(); }
    // The active page for a loop that writes many pixels: its size and its pixels held in
    // the view, so that the loop need not read them back from the canvas after every write.
    struct PageWriter {
        std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool Contains(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
        void Write(int x, int y, std::uint8_t colour) const {
            if (Contains(x, y)) {
                WriteInside(x, y, colour);
            }
        }
        // For a pixel the caller knows to be on the page.
        void WriteInside(int x, int y, std::uint8_t colour) const {
            pixels[static_cast<std::size_t>(y * width + x)] = colour;
        }
    };
    // Out of line: inlined, the call that may take the page's memory changed how the line
    // loop after it was compiled, and made that loop about 40 % slower (bench/lines_bench).
    PageWriter ActivePageWriter();
    // Writes n pixels of one colour from (x, y) going right, cut at the canvas edge.
    void HorizontalRun(int x, int y, int n, std::uint8_t colour);
    // Row y (inside the canvas) of the active page, to read and write.
    std::uint8_t* ActiveRow(int y) { return ActivePixels() + static_cast<std::size_t>(y * width_); }
    // Fills the box from (left, top) to (right, bottom), corners included, with one colour,
    // cut at the canvas edges.
    void FillBox(int left, int top, int right, int bottom, std::uint8_t colour);
    // The pixels of one page (below PageCount()), row after row.
    std::span<const std::uint8_t> Page(int page) const;
    std::span<const std::uint8_t> ActivePage() const { return Page(active_page_); }
    std::span<const std::uint8_t> VisiblePage() const { return Page(visible_page_); }

    // A mode change: the canvas takes the mode's size and page count, every page is 0, and
    // page 0 is active and visible.
    void Reshape(int width, int height, int page_count);
    // Selects the pages drawn on and shown; both below PageCount().
    void SelectPages(int active, int visible);
    // Every page to 0.
    void Clear();
    // The pages, moved into a canvas of their own (of this one's size, pages and selection);
    // this canvas keeps its shape with every page 0. Cheaper than a copy, for a picture that
    // is kept while this canvas goes on to be cleared.
    Canvas TakePages();

  private:
    std::size_t PagePixels() const { return static_cast<std::size_t>(width_ * height_); }
    // The active page's pixels, its memory taken at the first write.
    std::uint8_t* ActivePixels() {
        return ActivePageHeld() ? &memory_[active_offset_] : HoldActivePage();
    }
    // Gives memory to every page up to the active one (those that had it keep their pixels);
    // returns the active page's pixels.
    std::uint8_t* HoldActivePage();

    int width_ = kCanvasWidth;
    int height_ = kCanvasHeight;
    int page_count_ = kMaxPages;
    int active_page_ = 0;
    int visible_page_ = 0;
    std::size_t active_offset_ = 0;
    // Pages 0 up to the highest drawn on since the mode was set or the canvas cleared, one
    // after the other; none at first.
    ZeroedBytes memory_{};
};

// What a palette register's colour value means: one of the 16 RGBI colours (the 200-line
// modes) or one of the 64 colours of the enhanced display (the 350-line mode).
enum class ColourValues : std::uint8_t { Rgbi16, Enhanced64 };

// Sixteen palette registers (each holding a colour value) and the border colour.
struct Palette {
    std::array<std::uint8_t, 16> registers{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::uint8_t border = 0;
    ColourValues values = ColourValues::Rgbi16;
};

// The standard RGBI colour of a colour value 0..15, as 0xRRGGBB (colour 6 is brown).
std::uint32_t RgbiColour(std::uint8_t value);
// The enhanced display's colour of a value 0..63 (bits 5..0 r g b R G B: each primary adds
// AA, each secondary 55), as 0xRRGGBB.
std::uint32_t EnhancedColour(std::uint8_t value);
// The colour a colour value of this palette shows, as 0xRRGGBB.
std::uint32_t ShownColour(const Palette& palette, std::uint8_t value);

struct Point16 {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const Point16&, const Point16&) = default;
};

namespace point_kind {
constexpr std::uint8_t kEmpty = 0x00;
constexpr std::uint8_t kAbsoluteInteger = 0x11;
constexpr std::uint8_t kRelativeInteger = 0x99;
constexpr std::uint8_t kAbsoluteSingle = 0x22;
constexpr std::uint8_t kRelativeSingle = 0xAA;
}  // namespace point_kind

struct PointRegister {
    std::uint8_t kind = point_kind::kEmpty;
    std::int16_t x = 0;
    float x_single = 0.0f;
    std::int16_t y = 0;
    float y_single = 0.0f;
};

struct ClipRect {
    std::int16_t xmin = 0;
    std::int16_t xmax = kCanvasWidth - 1;
    std::int16_t ymin = 0;
    std::int16_t ymax = kCanvasHeight - 1;
};

// The turtle interpreter's persistent settings; cleared by GraphicsReset.
struct TurtleSettings {
    std::uint8_t scale = 0;
    bool rotation_on = false;
    float cosine = 0.0f;
    float x_into_y = 0.0f;
    float y_into_x = 0.0f;
    bool blank_move = false;
    bool return_move = false;
    float aspect = 213.0f / 256.0f;
};

// Optional arguments of the next DrawCircle, cleared by the point setters.
struct CircleOptions {
    bool start_given = false;
    bool end_given = false;
    bool aspect_given = false;
    bool x_scaled = false;
    float start_angle = 0.0f;
    float end_angle = 0.0f;
    std::uint16_t aspect_factor = 0;
};

// A logical window: the rectangle of logical coordinates that SetWindow maps onto the
// viewport (or the canvas), its corners in order, low before high.
struct LogicalWindow {
    float x_low = 0.0f;
    float y_low = 0.0f;
    float x_high = 0.0f;
    float y_high = 0.0f;
    // Screen form: y grows downward, as on the canvas; otherwise upward.
    bool y_down = false;
};

// The window's mapping onto ClipRect, in single precision: a logical x becomes
// x_start + (x - window x_low) * x_scale pixels from ViewOrigin, likewise y (a negative
// y_scale for a window whose y grows upward). Recomputed whenever ClipRect or ViewOrigin
// change.
struct WindowMapping {
    float x_start = 0.0f;
    float y_start = 0.0f;
    float x_scale = 1.0f;
    float y_scale = 1.0f;
};

struct DrawingState {
    std::uint8_t foreground_colour = 15;
    std::uint8_t background_colour = 0;
    std::uint8_t plot_colour = 15;
    Point16 last_point{160, 100};
    std::uint8_t last_point_fraction_x = 128;
    std::uint8_t last_point_fraction_y = 128;
    ClipRect clip_rect{};
    Point16 view_origin{};
    bool viewport_set = false;
    // A logical-to-physical mapping is active: SetWindow gave a window.
    bool logical_coordinates = false;
    LogicalWindow window{};
    WindowMapping mapping{};
    std::uint16_t line_style = 0xFFFF;
    PointRegister first_point{};
    PointRegister second_point{};
    TurtleSettings turtle{};
    CircleOptions circle_options{};
    // The far end of the line being drawn; set by ResolvePoint, reset by DrawClippedLine.
    Point16 pending_end{160, 100};
    // Colour at which the flood fill stops; kept until the next fill.
    std::uint8_t border_colour = 0;
};

// A constant record per display mode.
struct ModeDescriptor {
    std::uint8_t mode_number = 0;
    std::uint8_t hardware_mode = 0;
    bool graphics = false;
    // Needs a monochrome display.
    bool monochrome = false;
    std::uint8_t text_columns = 80;
    std::uint8_t text_rows = 25;
    // Each text cell is 8 pixels wide and this many pixels high.
    std::uint8_t text_cell_height = 8;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::uint8_t highest_colour = 15;
    std::uint8_t highest_palette_value = 15;
    // The display memory one page takes; the mode's page count follows from it.
    std::uint16_t page_memory_kib = 32;
    std::uint8_t default_foreground = 15;
    Palette default_palette{};
    // The y scale of a round circle and its reciprocal, in units of 1/256.
    std::uint16_t aspect_first = 0;
    std::uint16_t aspect_second = 0;
};

// The display in force when the program started, recorded once and restored at the end.
struct StartupDisplay {
    std::uint8_t mode_number = 0;
    bool colour_switch = true;
    std::uint8_t active_page = 0;
    std::uint8_t visible_page = 0;
    std::uint8_t text_columns = 80;
    std::uint8_t text_rows = 25;
};

struct DisplayState {
    std::uint8_t mode_number = 0;
    bool colour_switch = true;
    std::uint8_t hardware_mode = 3;  // the start-up text mode
    bool display_used = false;
    // The page count of the mode in force, kept as the original's display state did; SetMode
    // checks a page against the mode's own count, so only the tests read this copy.
    std::uint8_t pages = 1;
    std::uint8_t text_columns = 80;
    std::uint8_t text_rows = 25;
    StartupDisplay startup{};
};

}  // namespace vornik
