#pragma once
// How vornik-render ends before its time. A termination signal (SIGINT, SIGTERM, SIGHUP) or
// the --max-seconds deadline ends the process at once, whatever the run is busy with (a
// script may compute for days), after removing the temporaries of unfinished output files.
// The handlers run on the main thread, between any two instructions of it, so they do only
// what a signal handler may: write(2), unlink(2) and _exit(2). What they need is prepared
// beforehand in fixed storage of this unit: a handler has no context to be given.
#include <string_view>

namespace vornik::render {

// Exit status when the run passed --max-seconds (or its virtual clock's horizon).
constexpr int kExitTimeLimit = 4;

// Installs the handlers of the termination signals; those that were ignored when the
// program started (nohup, a background job) stay ignored.
void InstallTerminationHandlers();

// Ends the process with kExitTimeLimit once `seconds` (above 0) of wall time have passed from
// now, with one line on standard error that names the limit as `seconds_text` gave it.
void StartDeadline(double seconds, std::string_view seconds_text);

// Creates a temporary file as mkstemp does (`name` ends in "XXXXXX" and a NUL, and gets the
// file's name) and registers it for the handlers to remove, with the handlers held off in
// between. Returns the descriptor, or -1 with errno; `slot` is for ForgetTemporary (-1 when
// there is no room for the name: the handlers then leave it).
int CreateTemporary(char* name, int& slot);
// The temporary is gone or renamed into place: the handlers leave its name alone. Slot -1
// is ignored.
void ForgetTemporary(int slot);

// A regular file written in place (standard output redirected to one): the handlers cut it
// back to `start_length` bytes, the length it had when the run opened it, and write `message`
// (one line) on standard error. Returns the slot for ForgetStream, -1 when there is no room
// (the handlers then leave it).
int RegisterStream(int fd, long long start_length, std::string_view message);
// The stream is complete or already cut back: the handlers leave it. Slot -1 is ignored.
void ForgetStream(int slot);

// While the finished outputs are put in place: the deadline no longer applies, and a
// termination signal waits until the scope ends, so that the outputs are put in place all
// or none. A signal that came meanwhile ends the process then, with its status.
class CommitScope {
  public:
    CommitScope();
    ~CommitScope();
    CommitScope(const CommitScope&) = delete;
    CommitScope& operator=(const CommitScope&) = delete;
};

}  // namespace vornik::render
