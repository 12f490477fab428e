#include "app/render/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vornik::render {

namespace {

// Writes the contents and closes the file; a failure of any of the three is the reason.
bool WriteAndClose(std::FILE* file, std::string& why, const FileWriter& write) {
    bool ok = write(file, why);
    if (ok && std::fflush(file) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// Devices and pipes (/dev/stdout, a FIFO) are written in place: there is nothing to rename.
bool WriteInPlace(const std::string& path, std::string& why, const FileWriter& write) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    return WriteAndClose(file, why, write);
}

// "-": standard output, through a copy of its descriptor so that it stays open.
bool WriteStandardOutput(std::string& why, const FileWriter& write) {
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        why = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    return WriteAndClose(file, why, write);
}

}  // namespace

bool WriteOutputFile(const std::string& requested, std::string& why, const FileWriter& write) {
    if (requested == "-") {
        return WriteStandardOutput(why, write);
    }
    struct stat info {};
    std::string path = requested;
    if (stat(requested.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return WriteInPlace(requested, why, write);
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
    const std::string temporary(name.data());
    // mkstemp creates the file for its owner only; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        why = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool ok = WriteAndClose(file, why, write);
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

}  // namespace vornik::render
