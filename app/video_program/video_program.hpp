#pragma once
// vornik-video, the program that writes a run as a video: the one place that knows where it
// is (beside the running program) and how it is started, for vornik-render --video (which
// runs it in its own place) and vornik --record (which waits for it).
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

namespace vornik::video_program {

// vornik-video in the folder of the running program (/proc/self/exe); the bare name when
// that cannot be read.
std::string Path();

// Runs vornik-video with `arguments` (those after its name, passed as they are, no shell)
// and waits for it: standard input and output on /dev/null, standard error and every
// inheritable descriptor shared. The signals of `forwarded` are blocked meanwhile; one that
// comes is sent on to vornik-video (which then removes its partial file) and the result is
// 128 + its number. Otherwise the result is vornik-video's exit status, or 128 + N when a
// signal N ended it. Nothing, with the reason, when it cannot be started.
std::optional<int> RunAndWait(const std::vector<std::string>& arguments, const sigset_t& forwarded,
                              std::string& why);

}  // namespace vornik::video_program
