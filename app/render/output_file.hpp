#pragma once
// Output files are written to a temporary beside the target and renamed into place, so
// that a failed write never leaves a partial file behind.
#include <cstdio>
#include <functional>
#include <string>

namespace vornik::render {

using FileWriter = std::function<bool(std::FILE*, std::string& why)>;

// Returns false with the reason when the file cannot be written; the target is untouched.
// The path "-" is standard output.
bool WriteOutputFile(const std::string& path, std::string& why, const FileWriter& write);

}  // namespace vornik::render
