// A run on the real platform that fails with its window open: SetMode 7, then an Overflow
// error. The error report's key prompt then waits with the picture showing, so the tests
// can end it from the window, from the terminal, by closing the window or by a signal.
#include <memory>

#include "platform/sdl_platform.hpp"
#include "raster/drawing.hpp"
#include "runtime/error.hpp"
#include "runtime/lifecycle.hpp"

int main() {
    auto platform = std::make_unique<vornik::SdlPlatform>();
    auto ctx = std::make_unique<vornik::Context>(*platform);
    const int status = vornik::StartProgram(*ctx, [](vornik::Context& run) {
        const vornik::OptionalArg mode[] = {7};
        vornik::SetMode(run, mode);
        vornik::RaiseError(vornik::err::kOverflow);
    });
    ctx.reset();
    platform.reset();
    return status;
}
