/*
 * Passes the run's lines to the output file and keeps the first write error until Complete, since
 * TakeLine has no result to report it with.
 */
#include "app/render/timeline_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vornik::render {

bool TimelineFile::Open(const std::string& path, std::string& why) {
    return file_.Open(path, why);
}

void TimelineFile::TakeLine(std::string_view line) {
    if (!failure_.empty()) {
        return;
    }
    if (std::fwrite(line.data(), 1, line.size(), file_.stream()) != line.size()) {
        // A non-empty text is also the mark of failure that Complete tests.
        failure_ = std::strerror(errno);
        file_.Abandon();
    }
}

bool TimelineFile::Complete(std::string& why) {
    if (!failure_.empty()) {
        why = failure_;
        return false;
    }
    return file_.Close(why);
}

bool TimelineFile::Commit(std::string& why) {
    return file_.Commit(why);
}

}  // namespace vornik::render
