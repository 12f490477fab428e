#include "app/render/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "app/render/early_exit.hpp"
#include "platform/posix_fd.hpp"

namespace vornik::render {

// The stdio buffer of a file written to a temporary: 16 times the default, so that a large
// picture goes out in few writes, and small enough that its pages, touched once, cost less
// than the writes they save.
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

// The name itself, when it is not a link: the file is where the name says, whatever links
// its directories are reached through (the temporary beside it is reached through the same
// ones), or nothing is there. False for a link, or an error: those need the whole
// resolution.
bool ResolvePlainName(const std::string& path, Target& target) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        target = Target{path, info};
        return !S_ISLNK(info.st_mode);
    }
    target = Target{path, std::nullopt};
    return errno == ENOENT;
}

// Follows `path`'s symbolic links, a dangling one too, to the file they name; false with the
// reason when a link cannot be read or the chain does not end.
bool ResolveTarget(const std::string& path, Target& target, std::string& why) {
    if (ResolvePlainName(path, target)) {
        return true;
    }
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

// The number at the end of "PREFIXN", when `path` is that.
std::optional<int> NumberAfter(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix) || path.size() == prefix.size()) {
        return std::nullopt;
    }
    const std::string_view digits = path.substr(prefix.size());
    int number = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc{} || end != digits.data() + digits.size() || number < 0) {
        return std::nullopt;
    }
    return number;
}

// The descriptor that the name itself spells, without following links.
std::optional<int> DescriptorSpelledBy(const std::string& path) {
    constexpr std::pair<std::string_view, int> kStreams[] = {
        {"-", STDOUT_FILENO},
        {"/dev/stdin", STDIN_FILENO},
        {"/dev/stdout", STDOUT_FILENO},
        {"/dev/stderr", STDERR_FILENO},
    };
    for (const auto& [name, fd] : kStreams) {
        if (path == name) {
            return fd;
        }
    }
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/")}) {
        if (const std::optional<int> fd = NumberAfter(path, prefix)) {
            return fd;
        }
    }
    // The process's own number only for a name that could hold it: a system call fewer for
    // every other name.
    if (!path.starts_with("/proc/")) {
        return std::nullopt;
    }
    return NumberAfter(path, "/proc/" + std::to_string(getpid()) + "/fd/");
}

}  // namespace

bool OutputFile::OpenInPlace(const std::string& path, std::string& why) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    target_ = path;
    NoteWhereItStarts(-1);
    return true;
}

bool OutputFile::OpenDescriptor(int descriptor, const std::string& path, std::string& why) {
    // Through a copy of the descriptor, so that it stays open.
    if (descriptor == STDOUT_FILENO) {
        std::fflush(stdout);
    }
    const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file_ == nullptr) {
        why = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    target_ = path;
    NoteWhereItStarts(descriptor);
    return true;
}

bool OutputFile::Open(const std::string& requested, std::string& why, Buffering buffering) {
    Abandon();
    // Mostly the name is neither a descriptor's nor a link: then one lstat tells all that
    // DescriptorNamedBy and ResolveTarget would find.
    Target target;
    if (DescriptorSpelledBy(requested) || !ResolvePlainName(requested, target)) {
        if (const std::optional<int> descriptor = DescriptorNamedBy(requested)) {
            return OpenDescriptor(*descriptor, requested, why);
        }
        if (!ResolveTarget(requested, target, why)) {
            return false;
        }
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
        // may, others only a group they belong to), and its permissions. Mostly the new file
        // has them already (the user's own file): an fstat is cheaper than an fchown.
        struct stat created {};
        const bool same_owner = fstat(fd, &created) == 0 && created.st_uid == target.info->st_uid &&
                                created.st_gid == target.info->st_gid;
        if (!same_owner && fchown(fd, target.info->st_uid, target.info->st_gid) != 0) {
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
    if (buffering == Buffering::Stream) {
        // Not zeroed: its pages are touched only as far as the file's bytes fill them.
        buffer_.reset(new char[kWriteBufferBytes]);
        std::setvbuf(file_, buffer_.get(), _IOFBF, kWriteBufferBytes);
    }
    target_ = target.path;
    seekable_ = true;
    start_offset_ = 0;
    return true;
}

// A stream written in place can be written at any position only when it is a regular file
// (standard output redirected to one, say) that is not in append mode. A regular file reached
// through a descriptor is cut back to its length at the start if the file is abandoned, or
// the run ends early.
void OutputFile::NoteWhereItStarts(int descriptor) {
    struct stat info {};
    const int fd = fileno(file_);
    const int flags = fcntl(fd, F_GETFL);
    const off_t start = lseek(fd, 0, SEEK_CUR);
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    seekable_ = regular && flags >= 0 && (flags & O_APPEND) == 0 && start >= 0;
    start_offset_ = seekable_ ? start : 0;
    if (!regular || descriptor < 0) {
        return;
    }
    truncate_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (truncate_fd_ < 0) {
        return;
    }
    descriptor_ = descriptor;
    start_length_ = info.st_size;
    const std::string message =
        "vornik-render: " +
        (descriptor == STDOUT_FILENO ? std::string("standard output")
                                     : "descriptor " + std::to_string(descriptor)) +
        " was cut back to the " + std::to_string(start_length_) + " bytes it had at the start\n";
    stream_slot_ = RegisterStream(truncate_fd_, start_length_, message);
}

// The file reached through a descriptor is complete, or cut back: the handlers leave it.
void OutputFile::ForgetStart() {
    ForgetStream(stream_slot_);
    stream_slot_ = -1;
    if (truncate_fd_ >= 0) {
        close(truncate_fd_);
        truncate_fd_ = -1;
    }
}

bool OutputFile::Write(const void* bytes, std::size_t size, std::string& why) {
    errno = 0;
    if (WriteAll(fileno(file_), std::string_view(static_cast<const char*>(bytes), size)) == size) {
        return true;
    }
    // A write that took nothing without an error is as good as a failed device.
    why = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool OutputFile::WriteAtStart(const void* bytes, std::size_t size, std::string& why) {
    // At its place, without moving the file's offset: one call.
    const ssize_t written = pwrite(fileno(file_), bytes, size, static_cast<off_t>(start_offset_));
    if (written != static_cast<ssize_t>(size)) {
        why = std::strerror(written < 0 ? errno : EIO);
        return false;
    }
    return true;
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
    ForgetStart();
    target_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (truncate_fd_ >= 0) {
        struct stat info {};
        const bool grown = fstat(truncate_fd_, &info) != 0 || info.st_size != start_length_;
        if (grown && ftruncate(truncate_fd_, static_cast<off_t>(start_length_)) == 0) {
            std::fprintf(stderr,
                         "vornik-render: %s was cut back to the %lld bytes it had at the start\n",
                         descriptor_ == STDOUT_FILENO
                             ? "standard output"
                             : ("descriptor " + std::to_string(descriptor_)).c_str(),
                         start_length_);
        }
    }
    ForgetStart();
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        ForgetTemporary(temporary_slot_);
        temporary_slot_ = -1;
        temporary_.clear();
    }
    target_.clear();
}

std::string OutputFile::Directory() const {
    return temporary_.empty() ? std::string() : DirectoryOf(temporary_);
}

std::optional<int> DescriptorNamedBy(const std::string& path) {
    if (path == "-") {
        return STDOUT_FILENO;  // open or not: writing it says which
    }
    std::string current = path;
    for (int links = 0; links <= kMostLinksFollowed; ++links) {
        if (const std::optional<int> fd = DescriptorSpelledBy(current)) {
            // Only one that is open: another name there is not this process's.
            return fcntl(*fd, F_GETFD) >= 0 ? fd : std::nullopt;
        }
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return std::nullopt;
        }
        std::array<char, PATH_MAX> text{};
        const ssize_t length = readlink(current.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
            return std::nullopt;
        }
        const std::string link(text.data(), static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : DirectoryOf(current) + "/" + link;
    }
    return std::nullopt;
}

DirectoryLocks::~DirectoryLocks() {
    for (const int fd : fds_) {
        close(fd);  // which releases its lock
    }
}

bool DirectoryLocks::Lock(const std::vector<std::string>& directories, std::string& why) {
    struct Opened {
        dev_t device;
        ino_t inode;
        int fd;
    };
    // Two outputs in one directory mostly name it alike: it is opened once.
    std::vector<std::string> names = directories;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<Opened> opened;
    // The order, and the repeats under other names, need the directories' inodes only when
    // there are several.
    const bool several = names.size() > 1;
    for (const std::string& directory : names) {
        const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || (several && fstat(fd, &info) != 0)) {
            why = std::strerror(errno);
            if (fd >= 0) {
                close(fd);
            }
            for (const Opened& o : opened) {
                close(o.fd);
            }
            return false;
        }
        opened.push_back({info.st_dev, info.st_ino, fd});
    }
    std::sort(opened.begin(), opened.end(), [](const Opened& a, const Opened& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    bool ok = true;
    for (std::size_t i = 0; i < opened.size(); ++i) {
        const bool repeat = i > 0 && opened[i].device == opened[i - 1].device &&
                            opened[i].inode == opened[i - 1].inode;
        if (repeat) {
            close(opened[i].fd);
            continue;
        }
        fds_.push_back(opened[i].fd);
        int result = 0;
        do {
            result = flock(opened[i].fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0 && ok) {
            why = std::strerror(errno);
            ok = false;
        }
    }
    return ok;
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
