#pragma once
// The X display going away under the window: the window destroyed by another client, or the
// connection to the X server lost. Xlib's own handlers print a raw error and exit with status
// 1, which would read as "an error report was written"; these replace them. Only a lost
// connection ends the run as lost; a request refused for another reason than a window gone
// is reported on standard error and the run goes on.
#include <array>
#include <cstddef>
#include <string_view>

namespace vornik {

class ConsoleNotices;

// Exit status after the connection to the display was lost during the run.
constexpr int kExitDisplayLost = 4;

// The line on standard error when the connection to the display was lost.
constexpr char kDisplayLostLine[] = "vornik: the connection to the display was lost\n";

// Called just before the process ends on a lost connection, on the thread that found it:
// gives the terminal back, say. It may do only what is safe while another thread may be
// stopped anywhere.
struct DisplayLossCleanUp {
    void (*function)(void* data) = nullptr;
    void* data = nullptr;
};

// Installs the handlers for the X connection that SDL is about to open (they matter only
// with its "x11" video driver). The line for a refused request goes to `notices` (on whichever
// thread made the request), to standard error alone without it.
void WatchForDisplayLoss(DisplayLossCleanUp clean_up = {}, ConsoleNotices* notices = nullptr);
// A request about the window failed because the window is gone: no key can come any more.
bool DisplayWindowLost();

// Whether a protocol error of this code says that the window is gone (a window or drawable
// that no longer exists).
bool ProtocolErrorMeansWindowGone(int error_code);
// The line on standard error for any other protocol error, with the codes of the error and
// of the request (major.minor) that failed.
constexpr std::size_t kProtocolErrorLineBytes = 128;
std::string_view ProtocolErrorLine(int error_code, int request_code, int minor_code,
                                   std::array<char, kProtocolErrorLineBytes>& text);

}  // namespace vornik
