/*
 * Switches the terminal on standard input to key-at-a-time mode and back, and waits for a key on a
 * separate thread. That thread sleeps in poll on the terminal and a stop pipe, reads one key away,
 * runs its callback once and ends. It relies on RawTerminal for keys to arrive without Enter.
 */
#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix_fd.hpp"

namespace vornik {
namespace {

// A byte sequence that one key press sends to a terminal fits in this.
constexpr std::size_t kTerminalKeyBytes = 64;

}  // namespace

bool StdinIsTerminal() {
    // A background job counts as having no terminal: reading from it or changing its settings
    // would normally stop the process.
    return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void DiscardTerminalInput() {
    if (StdinIsTerminal()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

void ReadTerminalKey() {
    std::array<char, kTerminalKeyBytes> key{};
    [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, key.data(), key.size());
}

void RawTerminal::Enter() {
    if (raw_.load() || !StdinIsTerminal()) {
        return;
    }
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    saved_ = saved;
    // Set once saved_ is filled and before the terminal changes, so a restore during the change
    // has settings to put back.
    raw_.store(true);
    termios raw = saved;
    // One key at a time, not echoed. Interrupt keys keep their meaning: Ctrl-C still ends
    // the program through SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        raw_.store(false);
    }
}

void RawTerminal::Leave() {
    if (raw_.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        raw_.store(false);
    }
}

void RawTerminal::RestoreBeforeExit() {
    if (raw_.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
}

TerminalKeyReader::TerminalKeyReader(std::function<void()> on_key) {
    if (pipe2(stop_pipe_.data(), O_CLOEXEC) != 0) {
        stop_pipe_ = {-1, -1};
        return;
    }
    const int stop_fd = stop_pipe_[0];
    reader_ = std::thread([stop_fd, on_key = std::move(on_key)] {
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
        while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
        }
        // Stopping wins over a key that came at the same time: the key stays unread and on_key
        // does not run.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        ReadTerminalKey();
        on_key();
    });
}

TerminalKeyReader::~TerminalKeyReader() {
    if (reader_.joinable()) {
        WriteByteIgnoringErrors(stop_pipe_[1]);
        reader_.join();
    }
    // Closed only after the join, as the thread polls the read end.
    ClosePipe(stop_pipe_);
}

}  // namespace vornik
