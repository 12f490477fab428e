#pragma once
// A key log file read for a replay, and checked against the script it is replayed with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless_platform.hpp"
#include "script/op_script.hpp"

namespace vornik::render {

// The largest key log read: far more events than hands can make in the clock's horizon.
constexpr std::size_t kMaxKeyLogBytes = std::size_t{64} << 20;

// Reads the key log at `path` and turns its events into the virtual keyboard's. The log must
// have been recorded for this script (`script_text`, or the built-in scene without one).
// Returns false after one line on standard error, "PROGRAM: NAME:LINE: what is wrong" or
// "PROGRAM: NAME: why".
[[nodiscard]] bool LoadKeyLog(std::string_view program, const std::string& path,
                              const std::optional<std::string>& script_text,
                              std::vector<VirtualKeyEvent>& events);

// Reads what a headless run replays: the script at `script_path` (none: the built-in scene)
// and, with `keys_path`, the key log recorded for it. Returns false after the line on
// standard error.
[[nodiscard]] bool LoadScriptAndKeys(std::string_view program,
                                     const std::optional<std::string>& script_path,
                                     const std::optional<std::string>& keys_path,
                                     std::optional<Script>& script,
                                     std::vector<VirtualKeyEvent>& events);

}  // namespace vornik::render
