#pragma once
// The --timeline output: the tone timeline written to the file line by line as the run makes
// it, so that the memory of a run does not grow with its tune.
#include <string>
#include <string_view>

#include "app/render/output_file.hpp"
#include "platform/headless_platform.hpp"

namespace vornik::render {

class TimelineFile : public TimelineSink {
  public:
    // Starts the file; false with the reason.
    bool Open(const std::string& path, std::string& why);

    void TakeLine(std::string_view line) override;

    // Closes the file, which then waits for Commit; false with the reason (then no file is
    // left behind).
    bool Complete(std::string& why);
    // Puts the completed file in place; false with the reason.
    bool Commit(std::string& why);
    // Drops the file, leaving its target as it was.
    void Abandon() { file_.Abandon(); }
    // Where Commit puts the file: its directory, empty when it is written in place.
    std::string Directory() const { return file_.Directory(); }

  private:
    OutputFile file_{};
    // The first failure to write; the lines after it are dropped.
    std::string failure_{};
};

}  // namespace vornik::render
