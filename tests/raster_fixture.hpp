#pragma once
// A context already in the 320 x 200 graphics mode, with helpers to read the canvas.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "raster/drawing.hpp"
#include "testing.hpp"

namespace vornik::testing {

using PixelSet = std::set<std::pair<int, int>>;

class GraphicsTest : public ::testing::Test {
  protected:
    void SetUp() override { SelectGraphicsMode(ctx()); }
    Context& ctx() { return *run_.ctx; }
    // Every pixel whose colour is not 0.
    PixelSet Lit() const {
        PixelSet lit;
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) {
                if (run_.ctx->canvas.ReadPixel(x, y) != 0) {
                    lit.insert({x, y});
                }
            }
        }
        return lit;
    }
    int CountColour(std::uint8_t colour) const {
        int count = 0;
        for (std::uint8_t p : run_.ctx->canvas.ActivePage()) {
            count += p == colour ? 1 : 0;
        }
        return count;
    }
    TestRun run_{};
};

}  // namespace vornik::testing
