#pragma once
// vornik-video, the program that writes a run as a video: the one place that knows where it
// is (beside the running program) and how it is started, for vornik-render --video (which
// runs it in its own place) and vornik --record (which waits for it).
#include <signal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::video_program {

// vornik-video in the folder of the running program (/proc/self/exe); the bare name when
// that cannot be read.
std::string Path();

// How far vornik-video has written the video: frames written of all the frames it will have.
struct Progress {
    std::uint64_t frames_done = 0;
    std::uint64_t frames_total = 0;
    bool operator==(const Progress&) const = default;
};

// The lines of vornik-video's --progress-fd, "DONE TOTAL\n" in decimal, as they come in
// pieces: the latest whole line that makes sense is kept, anything else is passed over.
class ProgressReader {
  public:
    void Take(std::string_view bytes);
    const std::optional<Progress>& latest() const { return latest_; }

  private:
    std::string line_{};
    std::optional<Progress> latest_{};
};

// The result of RunAndWait when `while_waiting` asked to stop the writing.
constexpr int kCancelled = -1;

// Between its looks at vornik-video (about every 20 ms), with the progress so far (none
// before its first line); false stops the writing.
using WhileWaiting = std::function<bool(const std::optional<Progress>&)>;

// Runs vornik-video with `arguments` (those after its name, passed as they are, no shell)
// and waits for it: standard input and output on /dev/null, standard error and every
// inheritable descriptor shared. The signals of `forwarded` are blocked meanwhile (and
// unblocked for vornik-video); one that comes is sent on to vornik-video (which then removes
// its partial file) and the result is 128 + its number. With `while_waiting`, vornik-video
// reports its progress on a pipe (--progress-fd); when it returns false, vornik-video is
// sent SIGTERM (it removes its partial file) and, once it has ended, the result is
// kCancelled. Otherwise the result is vornik-video's exit status, or 128 + N when a signal N
// ended it. Nothing, with the reason, when it cannot be started.
std::optional<int> RunAndWait(const std::vector<std::string>& arguments, const sigset_t& forwarded,
                              std::string& why, const WhileWaiting& while_waiting = {});

}  // namespace vornik::video_program
