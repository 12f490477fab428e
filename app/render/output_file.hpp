#pragma once
// Output files are written to a temporary beside the target and renamed into place, so
// that a failed or interrupted write never leaves a partial file behind.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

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
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // Starts the file ("-" is standard output); false with the reason when it cannot be
    // created.
    bool Open(const std::string& path, std::string& why);
    std::FILE* stream() const { return file_; }
    // Goes back to where this file's bytes began, to write them over; false when the output
    // cannot be written at any position (a pipe, a terminal, a file in append mode).
    bool SeekToStart();
    // Flushes and closes the file: its contents are complete, and wait in the temporary for
    // Commit. False with the reason (the file is abandoned then).
    bool Close(std::string& why);
    // Closes the file if it is still open and renames it into place; false with the reason
    // (the temporary is removed then).
    bool Commit(std::string& why);
    // Closes the file and removes the temporary, leaving the target as it was.
    void Abandon();

  private:
    void NoteWhereItStarts();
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
