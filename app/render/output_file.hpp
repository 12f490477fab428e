#pragma once
// Output files are written to a temporary beside the target and renamed into place, so
// that a failed or interrupted write never leaves a partial file behind.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornik::render {

// One output file while it is written: a temporary in the target's directory that Commit
// renames into place, or the target itself when it is a device or a pipe (there is nothing
// to rename). The temporary has a short hidden name of its own (".vornik-render-XXXXXX"), so
// that any target name that the directory takes works, and it is registered with the
// early-exit handlers, which remove it when a signal or the time limit ends the process. A
// file that is not committed is removed when the object goes.
//
// Through a symbolic link the file that the link names is written, not the link: an
// existing file is replaced, and a dangling link's file is created (as the shell's `>` does).
// A file that is replaced keeps its permissions (and, where the user may set them, its
// owner and group).
//
// A path that names an open descriptor of the process ("-", /dev/stdout, /dev/fd/N,
// /proc/self/fd/N, also through links) is written through that descriptor, as a stream:
// nothing is renamed over what it names. When that is a regular file (standard output
// redirected to one, with > or >>), a file that is abandoned, or a run that a signal or the
// time limit ends, cuts it back to the length it had when it was opened, with a line on
// standard error that says so.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // How the file's bytes are buffered: by the stream (the writers that take a FILE*), or by
    // the caller, who hands whole blocks to Write.
    enum class Buffering : std::uint8_t { Stream, Caller };

    // Starts the file ("-" is standard output); false with the reason when it cannot be
    // created.
    bool Open(const std::string& path, std::string& why, Buffering buffering = Buffering::Stream);
    std::FILE* stream() const { return file_; }
    // With Buffering::Caller: writes the bytes at once, all of them; false with the reason.
    bool Write(const void* bytes, std::size_t size, std::string& why);
    // Whether this file's first bytes can be written over at the end (not on a pipe, a
    // terminal or a file in append mode).
    bool Rewritable() const { return seekable_; }
    // With Buffering::Caller and Rewritable(): writes the bytes over the file's first ones;
    // false with the reason.
    bool WriteAtStart(const void* bytes, std::size_t size, std::string& why);
    // Flushes and closes the file: its contents are complete, and wait in the temporary for
    // Commit. False with the reason (the file is abandoned then).
    bool Close(std::string& why);
    // Closes the file if it is still open and renames it into place; false with the reason
    // (the temporary is removed then).
    bool Commit(std::string& why);
    // Closes the file and removes the temporary, leaving the target as it was (a regular file
    // written through a descriptor is cut back to its length at the start).
    void Abandon();
    // The directory where Commit renames the temporary; empty when written in place.
    std::string Directory() const;

  private:
    bool OpenDescriptor(int descriptor, const std::string& path, std::string& why);
    void NoteWhereItStarts(int descriptor);
    void ForgetStart();
    bool OpenInPlace(const std::string& path, std::string& why);

    // The stream's buffer (glibc takes the size only with a buffer given); it outlives the
    // stream, which Commit, Abandon and the destructor close.
    std::unique_ptr<char[]> buffer_{};
    std::FILE* file_ = nullptr;
    std::string target_{};
    std::string temporary_{};  // empty when written in place
    int temporary_slot_ = -1;  // the early-exit handlers' slot of the temporary
    bool seekable_ = false;
    long long start_offset_ = 0;
    // A regular file written through a descriptor: a descriptor of its own to cut it back
    // with, its length at the start, and the early-exit handlers' slot.
    int truncate_fd_ = -1;
    int descriptor_ = -1;
    long long start_length_ = 0;
    int stream_slot_ = -1;
};

// The descriptor of the process that `path` names ("-" is standard output; /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N and /proc/PID/fd/N for this process,
// also at the end of symbolic links), or nothing.
std::optional<int> DescriptorNamedBy(const std::string& path);

// Exclusive flock(2) locks on directories, held for the life of the object: while the
// outputs of a run are renamed into place, so that a reader that holds a shared lock on
// the directory never sees the files of two runs.
class DirectoryLocks {
  public:
    DirectoryLocks() = default;
    DirectoryLocks(const DirectoryLocks&) = delete;
    DirectoryLocks& operator=(const DirectoryLocks&) = delete;
    ~DirectoryLocks();
    // Locks each directory once, in one order for every process (so that two runs never
    // wait on each other), waiting while another holds it; false with the reason.
    bool Lock(const std::vector<std::string>& directories, std::string& why);

  private:
    std::vector<int> fds_{};
};

using FileWriter = std::function<bool(std::FILE*, std::string& why)>;

// Returns false with the reason when the file cannot be written; the target is untouched.
// The path "-" is standard output.
[[nodiscard]] bool WriteOutputFile(const std::string& path, std::string& why,
                                   const FileWriter& write);

// Whether writing `a` and writing (or reading) `b` reach the same regular file: the same
// device and inode when the file exists (through symbolic links and hard links), otherwise
// the same directory and name. Standard streams, devices and pipes are never the same file.
bool SameRegularFile(const std::string& a, const std::string& b);

}  // namespace vornik::render
