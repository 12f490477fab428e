#pragma once
// The 4:3 picture of the display: where it lies in a window, and which canvas pixel each of
// its pixels shows. Pure arithmetic, shared by the window and the renderer's scaled PNG.
namespace vornik {

// The picture is shown at 4:3 whatever the window's shape.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;
// Display rows of the 4:3 picture `width` display pixels wide.
constexpr int PictureHeight(int width) {
    return width * kAspectHeight / kAspectWidth;
}

// Where the 4:3 picture lies inside a window: the largest 4:3 rectangle, centred.
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};
DisplayRect PictureRect(int window_width, int window_height);

// Window sizes are whole multiples of the 320 x 240 picture, and no window is smaller.
constexpr int kWindowUnitWidth = 320;
constexpr int kWindowUnitHeight = 240;

// The scale of the first window on a display whose usable area is usable_width x
// usable_height: the largest N, at least 1, whose 320N x 240N window fits in three
// quarters of that width and of that height.
int FittingWindowScale(int usable_width, int usable_height);
// A scale asked for, limited to the largest N (at least 1) whose window fits the whole
// usable area.
int LimitedWindowScale(int requested, int usable_width, int usable_height);

// Nearest-neighbour: the source index shown at `dest_offset` of a `dest_extent` long span
// that shows `source_extent` source pixels, sampled at the centre of the display pixel.
int SourceIndexAt(int dest_offset, int dest_extent, int source_extent);

}  // namespace vornik
