#include "app/render/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vornik::render {

bool OutputFile::Open(const std::string& requested, std::string& why) {
    Abandon();
    if (requested == "-") {
        // Standard output, through a copy of its descriptor so that it stays open.
        std::fflush(stdout);
        const int fd = dup(STDOUT_FILENO);
        file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (file_ == nullptr) {
            why = std::strerror(errno);
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        target_ = requested;
        NoteWhereItStarts();
        return true;
    }
    struct stat info {};
    std::string path = requested;
    if (stat(requested.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            // Devices and pipes (/dev/stdout, a FIFO) are written in place: there is nothing
            // to rename.
            file_ = std::fopen(requested.c_str(), "wb");
            if (file_ == nullptr) {
                why = std::strerror(errno);
                return false;
            }
            target_ = requested;
            NoteWhereItStarts();
            return true;
        }
        // Through a symbolic link the file it names is replaced, not the link.
        if (char* real = realpath(requested.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // mkstemp creates the file for its owner only; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        why = std::strerror(errno);
        close(fd);
        unlink(name.data());
        return false;
    }
    target_ = path;
    temporary_ = name.data();
    seekable_ = true;
    start_offset_ = 0;
    return true;
}

// A stream written in place can be written at any position only when it is a regular file
// (standard output redirected to one, say) that is not in append mode.
void OutputFile::NoteWhereItStarts() {
    struct stat info {};
    const int fd = fileno(file_);
    const int flags = fcntl(fd, F_GETFL);
    const off_t start = lseek(fd, 0, SEEK_CUR);
    seekable_ = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
                (flags & O_APPEND) == 0 && start >= 0;
    start_offset_ = seekable_ ? start : 0;
}

bool OutputFile::SeekToStart() {
    return seekable_ && std::fflush(file_) == 0 &&
           std::fseek(file_, static_cast<long>(start_offset_), SEEK_SET) == 0;
}

bool OutputFile::Commit(std::string& why) {
    if (file_ == nullptr) {
        why = "the file is not open";
        return false;
    }
    bool ok = true;
    if (std::fflush(file_) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file_) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    file_ = nullptr;
    if (ok && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        Abandon();
    }
    temporary_.clear();
    return ok;
}

void OutputFile::Abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool WriteOutputFile(const std::string& path, std::string& why, const FileWriter& write) {
    OutputFile file;
    if (!file.Open(path, why)) {
        return false;
    }
    if (!write(file.stream(), why)) {
        return false;  // the temporary goes with `file`
    }
    return file.Commit(why);
}

}  // namespace vornik::render
