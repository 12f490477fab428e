#pragma once
// Small helpers for the pipes that wake the platform's waits.
#include <unistd.h>

#include <array>

namespace vornik {

// Writes one byte, to wake whoever polls the other end; a full or closed pipe is no fault.
inline void WriteByteIgnoringErrors(int fd) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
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
