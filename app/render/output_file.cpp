#include "app/render/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "app/render/early_exit.hpp"

namespace vornik::render {

// The stdio buffer of a file written to a temporary: 16 times the default, so that the
// scene's WAV goes out in 7 writes instead of 58, and small enough that its pages, touched
// once, cost less than the writes they save.
constexpr std::size_t kWriteBufferBytes = std::size_t{1} << 16;

namespace {

// As many links in a row as the kernel follows before it says ELOOP.
constexpr int kMostLinksFollowed = 40;
// The temporary's name in the target's directory: short, so that any name the directory
// takes for the target works, and hidden.
constexpr std::string_view kTemporaryName = ".vornik-render-XXXXXX";

// Where writing a path puts its bytes: the file at the end of its symbolic links.
struct Target {
    std::string path{};
    std::optional<struct stat> info{};  // when it exists
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows `path`'s symbolic links, a dangling one too, to the file they name; false with the
// reason when a link cannot be read or the chain does not end.
bool ResolveTarget(const std::string& path, Target& target, std::string& why) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        // The kernel has followed the links (also the special ones of /proc, which name pipes
        // and devices): a regular file is replaced at its real place, anything else written
        // through the name as given.
        target = Target{path, info};
        if (S_ISREG(info.st_mode)) {
            if (char* real = realpath(path.c_str(), nullptr)) {
                target.path = real;
                std::free(real);
            }
        }
        return true;
    }
    if (errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    // Nothing there: the name itself is new, or the end of a chain of links is.
    std::string current = path;
    for (int links = 0;; ++links) {
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                why = std::strerror(errno);
                return false;
            }
            target = Target{current, std::nullopt};
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            target = Target{current, info};
            return true;
        }
        if (links == kMostLinksFollowed) {
            why = std::strerror(ELOOP);
            return false;
        }
        std::array<char, PATH_MAX> text{};
        const ssize_t length = readlink(current.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
            why = std::strerror(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string link(text.data(), static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : DirectoryOf(current) + "/" + link;
    }
}

}  // namespace

bool OutputFile::OpenInPlace(const std::string& path, std::string& why) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    target_ = path;
    NoteWhereItStarts();
    return true;
}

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
    Target target;
    if (!ResolveTarget(requested, target, why)) {
        return false;
    }
    if (target.info && !S_ISREG(target.info->st_mode)) {
        // Devices and pipes (/dev/stdout, a FIFO) are written in place: there is nothing to
        // rename.
        return OpenInPlace(requested, why);
    }
    std::string pattern = DirectoryOf(target.path) + "/" + std::string(kTemporaryName);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = CreateTemporary(name.data(), temporary_slot_);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (target.info) {
        // The file replaced keeps its owner and group where the user may give them (root
        // may, others only a group they belong to), and its permissions.
        if (fchown(fd, target.info->st_uid, target.info->st_gid) != 0) {
            // Not the user's to give: the new file is the user's own.
        }
        fchmod(fd, target.info->st_mode & 07777);
    } else {
        // mkstemp creates the file for its owner only; give it the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    file_ = fdopen(fd, "wb");
    temporary_ = name.data();
    if (file_ == nullptr) {
        why = std::strerror(errno);
        close(fd);
        Abandon();
        return false;
    }
    // Not zeroed: its pages are touched only as far as the file's bytes fill them.
    buffer_.reset(new char[kWriteBufferBytes]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kWriteBufferBytes);
    target_ = target.path;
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

bool OutputFile::Close(std::string& why) {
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
    if (!ok) {
        Abandon();
    }
    return ok;
}

bool OutputFile::Commit(std::string& why) {
    if (file_ != nullptr && !Close(why)) {
        return false;
    }
    if (target_.empty()) {
        why = "the file is not open";
        return false;
    }
    if (!temporary_.empty()) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            why = std::strerror(errno);
            Abandon();
            return false;
        }
        // Once renamed the temporary's name is free again; a handler that unlinks it now
        // finds nothing.
        ForgetTemporary(temporary_slot_);
        temporary_slot_ = -1;
        temporary_.clear();
    }
    target_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        ForgetTemporary(temporary_slot_);
        temporary_slot_ = -1;
        temporary_.clear();
    }
    target_.clear();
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

bool SameRegularFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return false;
    }
    Target first;
    Target second;
    std::string why;
    if (!ResolveTarget(a, first, why) || !ResolveTarget(b, second, why)) {
        return false;  // writing it fails, with its own reason
    }
    if (first.info && second.info) {
        return S_ISREG(first.info->st_mode) && first.info->st_dev == second.info->st_dev &&
               first.info->st_ino == second.info->st_ino;
    }
    if (first.info || second.info) {
        return false;
    }
    // Neither exists yet: the same name in the same directory, however the paths spell it.
    char* first_directory = realpath(DirectoryOf(first.path).c_str(), nullptr);
    char* second_directory = realpath(DirectoryOf(second.path).c_str(), nullptr);
    const bool same = first_directory != nullptr && second_directory != nullptr &&
                      std::strcmp(first_directory, second_directory) == 0 &&
                      NameOf(first.path) == NameOf(second.path);
    std::free(first_directory);
    std::free(second_directory);
    return same;
}

}  // namespace vornik::render
