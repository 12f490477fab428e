#include "platform/display_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

namespace vornik {
namespace {

// Xlib's handlers are process-wide and take no user data: the state they leave is, too.
std::atomic<bool> window_lost{false};

int OnProtocolError(Display* /*display*/, XErrorEvent* /*error*/) {
    // The only requests this program makes are SDL's on its own window; one failing means the
    // window was destroyed from outside. The wait ends as when the window is closed.
    window_lost.store(true);
    return 0;
}

int OnConnectionLost(Display* /*display*/) {
    // Nothing more can be drawn or read; Xlib ends the process if this returns. One line says
    // why, and the status tells it from an error report.
    static constexpr char kLine[] = "vornik: the connection to the display was lost\n";
    ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)ignored;
    _exit(kExitDisplayLost);
}

}  // namespace

void WatchForDisplayLoss() {
    window_lost.store(false);
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
}

bool DisplayWindowLost() {
    return window_lost.load();
}

}  // namespace vornik
