#pragma once
// Reading an operation script from a file or from standard input, with the checks that keep a
// wrong name (a directory, a device without end) from running as an empty or endless script.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "script/op_script.hpp"

namespace vornik::render {

// The largest script read: 64 MiB, far above any script written by hand or by a generator
// of pictures, and small enough that a stream without end is refused within a second.
constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;

// Reads the script at `path` ("-" is standard input) into `text`. Returns false, with the
// reason in `why`, for what is not a readable file or stream, for a read error part-way, and
// for a script longer than `max_bytes`. Reading stops at the first block that holds a NUL
// byte: such a script is refused by the parser at that line, and a stream of zeros ends
// there.
[[nodiscard]] bool ReadScriptFile(const std::string& path, std::string& text, std::string& why,
                                  std::size_t max_bytes = kMaxScriptBytes);

// How messages name the script at `path`: its file name, or "standard input" for "-".
std::string ScriptName(const std::string& path);

// Reads and parses the script at `path` into `script`. Returns false, after one line on
// standard error, "PROGRAM: NAME: why" or "PROGRAM: NAME:LINE: what is wrong", when it cannot
// be used.
// With `text`, the script's bytes are left there too (for its digest).
[[nodiscard]] bool LoadScript(std::string_view program, const std::string& path,
                              std::optional<Script>& script, std::string* text = nullptr);

}  // namespace vornik::render
