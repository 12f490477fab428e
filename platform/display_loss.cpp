#include "platform/display_loss.hpp"

#include <X11/X.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <charconv>

#include "platform/console_notices.hpp"

namespace vornik {
namespace {

// Xlib's handlers are process-wide and take no user data: the state they leave is, too.
std::atomic<bool> window_lost{false};
DisplayLossCleanUp lost_clean_up{};
std::atomic<ConsoleNotices*> refused_notices{nullptr};

int OnProtocolError(Display* /*display*/, XErrorEvent* error) {
    if (ProtocolErrorMeansWindowGone(error->error_code)) {
        // The window was destroyed from outside. The wait ends as when the window is closed.
        window_lost.store(true);
        return 0;
    }
    // Any other failed request leaves the window as it is: the run goes on, and one line says
    // which request failed.
    std::array<char, kProtocolErrorLineBytes> line{};
    const std::string_view text =
        ProtocolErrorLine(error->error_code, error->request_code, error->minor_code, line);
    if (ConsoleNotices* notices = refused_notices.load(); notices != nullptr) {
        notices->Post(text);
    } else {
        ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
        (void)ignored;
    }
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

bool ProtocolErrorMeansWindowGone(int error_code) {
    return error_code == BadWindow || error_code == BadDrawable;
}

std::string_view ProtocolErrorLine(int error_code, int request_code, int minor_code,
                                   std::array<char, kProtocolErrorLineBytes>& text) {
    char* at = text.data();
    char* const end = text.data() + text.size();
    const auto append = [&at, end](std::string_view part) {
        for (const char c : part) {
            if (at != end) {
                *at++ = c;
            }
        }
    };
    const auto number = [&at, end](int value) { at = std::to_chars(at, end, value).ptr; };
    append("vornik: the display refused a request (error ");
    number(error_code);
    append(", request ");
    number(request_code);
    append(".");
    number(minor_code);
    append("); the run goes on\n");
    return {text.data(), static_cast<std::size_t>(at - text.data())};
}

void WatchForDisplayLoss(DisplayLossCleanUp clean_up, ConsoleNotices* notices) {
    window_lost.store(false);
    lost_clean_up = clean_up;
    refused_notices.store(notices);
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
}

bool DisplayWindowLost() {
    return window_lost.load();
}

}  // namespace vornik
