#pragma once
// The SHA-256 of a script's bytes, which ties a key log to the script it was recorded with.
// Nettle computes it. A program loads Nettle only when it first needs a digest, so that
// every run without a key log starts without loading and relocating the library.
#include <string>
#include <string_view>

namespace vornik::render {

// The shared library that computes the digest, as Debian's libnettle8 installs it.
inline constexpr const char* kNettleLibrary = "libnettle.so.8";

// Loads Nettle (once); false, with why (a whole sentence naming the library), when it
// cannot be loaded.
bool LoadSha256(std::string& why);

// 64 lower-case hex digits. Loads Nettle if needed; a program calls LoadSha256 first and
// reports its failure, because here a library that cannot be loaded ends the program.
std::string Sha256Hex(std::string_view bytes);

}  // namespace vornik::render
