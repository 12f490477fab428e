/*
 * Sends each notice to standard error at once and, when keep_ is set, also queues it under a mutex
 * until WriteOnto drains the queue onto the text screen.
 */
#include "platform/console_notices.hpp"

#include <unistd.h>

#include "platform/posix_fd.hpp"
#include "platform/text_screen.hpp"

namespace vornik {
namespace {

void WriteToStderr(std::string_view bytes) {
    // Closed or full: the notice is lost there, the run goes on.
    WriteAll(STDERR_FILENO, bytes);
}

}  // namespace

void ConsoleNotices::Post(std::string_view line) {
    WriteToStderr(line);
    if (!keep_) {
        return;
    }
    std::lock_guard lock(mutex_);
    kept_.emplace_back(line);
    pending_.store(true, std::memory_order_release);
}

std::vector<std::string> ConsoleNotices::Take() {
    std::lock_guard lock(mutex_);
    // Lowered under the same lock that empties the list, so a Post that comes after raises it
    // again for its own line.
    pending_.store(false, std::memory_order_relaxed);
    std::vector<std::string> taken;
    taken.swap(kept_);
    return taken;
}

bool ConsoleNotices::WriteOnto(TextScreen& screen) {
    if (!Pending()) {
        return false;
    }
    const std::vector<std::string> taken = Take();
    for (const std::string& line : taken) {
        std::string console;
        console.reserve(line.size() + 2);
        for (const char byte : line) {
            if (byte == '\n') {
                // A line feed gets a carriage return before it: "ab\n" goes out as "ab\r\n".
                console += '\r';
            }
            console += byte;
        }
        screen.Write(console);
    }
    return !taken.empty();
}

}  // namespace vornik
