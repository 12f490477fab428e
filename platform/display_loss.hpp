#pragma once
// The X display going away under the window: the window destroyed by another client, or the
// connection to the X server lost. Xlib's own handlers print a raw error and exit with status
// 1, which would read as "an error report was written"; these replace them.
namespace vornik {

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
// with its "x11" video driver).
void WatchForDisplayLoss(DisplayLossCleanUp clean_up = {});
// A request about the window failed because the window is gone: no key can come any more.
bool DisplayWindowLost();

}  // namespace vornik
