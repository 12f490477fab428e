/*
 * Reads a whole script into memory, from a file or from standard input, and hands it to the
 * parser, with failures and warnings reported on standard error. LoadScript calls ReadScriptFile,
 * then ParseScript, and fills its outputs only once both have succeeded. ReadScriptFile looks at
 * the kind of file before it reads a byte, then appends block after block until the input ends, a
 * NUL byte turns up, a read fails or the limit is passed.
 */
#include "script/script_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "strings/shown_text.hpp"

namespace vornik::render {

namespace {

constexpr std::size_t kReadBlockBytes = 64 * 1024;

// Closes the descriptor when reading ends, unless it is standard input.
struct OwnedFd {
    int fd = -1;
    bool owned = false;
    ~OwnedFd() {
        if (owned && fd >= 0) {
            close(fd);
        }
    }
};

}  // namespace

bool ReadScriptFile(const std::string& path, std::string& text, std::string& why,
                    std::size_t max_bytes) {
    OwnedFd in;
    if (path == "-") {
        in.fd = STDIN_FILENO;
    } else {
        in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in.fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        in.owned = true;
    }
    struct stat info {};
    // Asked of the open descriptor, not of the path, so that what is checked is what is read even
    // if the path is replaced meanwhile.
    if (fstat(in.fd, &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        why = std::strerror(EISDIR);
        return false;
    }
    if (S_ISBLK(info.st_mode)) {
        why = "a block device is not a script";
        return false;
    }
    text.clear();
    // A regular file's whole text in one allocation: growing it block by block would copy it
    // to ever larger places, for a while taking twice its size.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // The size is only a hint, capped by the limit so that a huge file cannot claim more
        // memory than a script may take; the loop below decides what is read.
        text.reserve(std::min(static_cast<std::size_t>(info.st_size), max_bytes) + 1);
    }
    char block[kReadBlockBytes];
    for (;;) {
        const ssize_t got = read(in.fd, block, sizeof block);
        if (got < 0) {
            // A signal came before any byte did: nothing is lost, so the read is tried again.
            if (errno == EINTR) {
                continue;
            }
            why = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        const auto bytes = static_cast<std::size_t>(got);
        if (text.size() + bytes > max_bytes) {
            why = "the script is longer than the limit of " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        text.append(block, bytes);
        // Looked for after the append, so that the NUL itself is in the text that the parser gets.
        if (std::memchr(block, '\0', bytes) != nullptr) {
            return true;
        }
    }
}

std::string ScriptName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

bool LoadScript(std::string_view program, const std::string& path, std::optional<Script>& script,
                std::string* text_out) {
    // Only messages use the escaped name; the file is opened by the path as given.
    const std::string name = ShownText(ScriptName(path));
    const std::string who(program);
    std::string text;
    std::string why;
    if (!ReadScriptFile(path, text, why)) {
        std::fprintf(stderr, "%s: %s: %s\n", who.c_str(), name.c_str(), why.c_str());
        return false;
    }
    ParseResult parsed = ParseScript(text);
    if (!parsed.script) {
        std::fprintf(stderr, "%s: %s:%u: %s\n", who.c_str(), name.c_str(), parsed.error_line,
                     parsed.error.c_str());
        return false;
    }
    for (const ScriptWarning& warning : parsed.warnings) {
        std::fprintf(stderr, "%s: %s:%u: warning: %s\n", who.c_str(), name.c_str(), warning.line,
                     warning.message.c_str());
    }
    script = std::move(parsed.script);
    // Moved only now, after parsing, so that a failed load leaves the caller's text as it was.
    if (text_out != nullptr) {
        *text_out = std::move(text);
    }
    return true;
}

}  // namespace vornik::render
