#pragma once
// The SHA-256 of a script's bytes, which ties a key log to the script it was recorded with.
#include <string>
#include <string_view>

namespace vornik::render {

// 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace vornik::render
