#pragma once
// The platform's notices for the user (no audio device, a window smaller than asked, a request
// the display refused), which may come from any thread: each goes to standard error as it
// comes, and is kept for the main flow, which writes it onto the console's text screen when
// the window stands for the console. Only the main flow touches the text screen.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vornik {

class TextScreen;

class ConsoleNotices {
  public:
    // `keep`: the window stands for the console, so the notices are kept for its text screen;
    // otherwise they go to standard error alone.
    explicit ConsoleNotices(bool keep) : keep_(keep) {}
    ConsoleNotices(const ConsoleNotices&) = delete;
    ConsoleNotices& operator=(const ConsoleNotices&) = delete;

    // From any thread: writes `line` (ending in a line feed) to standard error and keeps it.
    // Holds a lock only to append, so it never waits on the main flow's work.
    void Post(std::string_view line);
    // One load: whether a notice is kept that the main flow has not taken.
    bool Pending() const { return pending_.load(std::memory_order_acquire); }
    // Main flow: writes the kept notices onto `screen` in the order they came, as the console
    // shows a line written to standard error (each line feed a carriage return and a line
    // feed), and forgets them; false when there was none.
    bool WriteOnto(TextScreen& screen);

  private:
    std::vector<std::string> Take();

    const bool keep_;
    std::mutex mutex_{};
    std::vector<std::string> kept_{};
    std::atomic<bool> pending_{false};
};

}  // namespace vornik
