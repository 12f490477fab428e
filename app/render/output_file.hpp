#pragma once
// Output files are written to a temporary beside the target and renamed into place, so
// that a failed write never leaves a partial file behind.
#include <cstdio>
#include <functional>
#include <string>

namespace vornik::render {

// One output file while it is written: a temporary beside the target that Commit renames
// into place, or the target itself when it is a device or a pipe (there is nothing to
// rename). A file that is not committed is removed when the object goes.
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
    // Flushes, closes and renames the file into place; false with the reason (the temporary
    // is removed then).
    bool Commit(std::string& why);
    // Closes the file and removes the temporary, leaving the target as it was.
    void Abandon();

  private:
    void NoteWhereItStarts();

    std::FILE* file_ = nullptr;
    std::string target_{};
    std::string temporary_{};  // empty when written in place
    bool seekable_ = false;
    long long start_offset_ = 0;
};

using FileWriter = std::function<bool(std::FILE*, std::string& why)>;

// Returns false with the reason when the file cannot be written; the target is untouched.
// The path "-" is standard output.
[[nodiscard]] bool WriteOutputFile(const std::string& path, std::string& why,
                                   const FileWriter& write);

}  // namespace vornik::render
