#include "platform/display_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

namespace vornik {
namespace {

// Xlib's handlers are process-wide and take no user data: the state they leave is, too.
std::atomic<bool> window_lost{false};
DisplayLossCleanUp lost_clean_up{};

int OnProtocolError(Display* /*display*/, XErrorEvent* /*error*/) {
    // The only requests this program makes are SDL's on its own window; one failing means the
    // window was destroyed from outside. The wait ends as when the window is closed.
    window_lost.store(true);
    return 0;
}

int OnConnectionLost(Display* /*display*/) {
    // Nothing more can be drawn or read; Xlib ends the process if this returns. One line says
    // why, and the status tells it from an error report.
    if (lost_clean_up.function != nullptr) {
        lost_clean_up.function(lost_clean_up.data);
    }
    ssize_t ignored = write(STDERR_FILENO, kDisplayLostLine, sizeof kDisplayLostLine - 1);
    (void)ignored;
    _exit(kExitDisplayLost);
}

}  // namespace

void WatchForDisplayLoss(DisplayLossCleanUp clean_up) {
    window_lost.store(false);
    lost_clean_up = clean_up;
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
}

bool DisplayWindowLost() {
    return window_lost.load();
}

}  // namespace vornik
