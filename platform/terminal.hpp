#pragma once
// The terminal of the key prompt: whether the standard streams are terminals, raw mode (one
// key at a time, no echo) and back, and reading one key press, on its own or from a thread
// that wakes another wait.
#include <termios.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace vornik {

// Standard input is a terminal whose keys this process may take: it runs in the terminal's
// foreground (a job started in the background would be stopped by reading it or setting
// its mode, so its terminal does not count).
bool StdinIsTerminal();
bool StdoutIsTerminal();
// Drops keystrokes typed but not yet read.
void DiscardTerminalInput();
// Reads the bytes that one key press sent (after poll() said there are some).
void ReadTerminalKey();

class RawTerminal {
  public:
    RawTerminal() = default;
    ~RawTerminal() { Leave(); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Puts standard input, when it is a terminal, into raw mode; harmless when it is already.
    void Enter();
    // Gives the terminal its saved settings back.
    void Leave();
    // The same from another thread just before the process ends: safe while Enter and Leave
    // are not running.
    void RestoreBeforeExit();

  private:
    termios saved_{};
    std::atomic<bool> raw_{false};
};

// A thread that waits for one key on the terminal and then calls `on_key`; the destructor
// stops it if no key came.
class TerminalKeyReader {
  public:
    explicit TerminalKeyReader(std::function<void()> on_key);
    ~TerminalKeyReader();
    TerminalKeyReader(const TerminalKeyReader&) = delete;
    TerminalKeyReader& operator=(const TerminalKeyReader&) = delete;

  private:
    std::array<int, 2> stop_pipe_{-1, -1};
    std::thread reader_{};
};

}  // namespace vornik
