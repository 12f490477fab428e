#pragma once
// Small helpers for the platform's descriptors: the pipes that wake its waits, and whole
// writes to standard output and error and to the files handed to other programs.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace vornik {

// Writes one byte, to wake whoever polls the other end; a full or closed pipe is no fault.
inline void WriteByteIgnoringErrors(int fd) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

// Empties the non-blocking pipe whose reading end is `fd`, up to the first read that finds
// less than a full buffer (a byte written after it wakes the next poll); whether any came.
inline bool DrainPipe(int fd) {
    std::array<char, 64> drained{};
    bool any = false;
    for (;;) {
        const ssize_t got = read(fd, drained.data(), drained.size());
        any = any || got > 0;
        if (got != static_cast<ssize_t>(drained.size())) {
            return any;
        }
    }
}

// Writes `bytes` to `fd`, again after a signal and after a partial write, until all are
// written or a write fails; how many were written (errno says why when fewer).
inline std::size_t WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            if (written == 0) {
                errno = 0;  // nothing refused, nothing taken
            }
            break;
        }
    }
    return done;
}

inline void ClosePipe(std::array<int, 2>& ends) {
    for (int& fd : ends) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

}  // namespace vornik
