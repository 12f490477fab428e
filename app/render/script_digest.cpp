#include "app/render/script_digest.hpp"

#include <dlfcn.h>
#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vornik::render {

namespace {

// Nettle's three calls of a digest.
struct Sha256Calls {
    void (*init)(sha256_ctx*) = nullptr;
    void (*update)(sha256_ctx*, std::size_t, const std::uint8_t*) = nullptr;
    void (*digest)(sha256_ctx*, std::size_t, std::uint8_t*) = nullptr;
};

// One symbol of the library's version node NETTLE_8, the interface of its soname.
template <typename Function>
bool BindSymbol(void* library, const char* name, Function& function, std::string& why) {
    void* const address = dlvsym(library, name, "NETTLE_8");
    if (address == nullptr) {
        const char* const error = dlerror();
        why = std::string(kNettleLibrary) + " has no " + name + (error ? ": " : "") +
              (error ? error : "");
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

bool Bind(Sha256Calls& calls, std::string& why) {
    // Never closed: the calls stay valid until the program ends.
    void* const library = dlopen(kNettleLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* const error = dlerror();
        why = std::string("cannot load ") + kNettleLibrary +
              " (Nettle, for the SHA-256 of a key log's script; Debian package libnettle8)" +
              (error ? ": " : "") + (error ? error : "");
        return false;
    }
    return BindSymbol(library, "nettle_sha256_init", calls.init, why) &&
           BindSymbol(library, "nettle_sha256_update", calls.update, why) &&
           BindSymbol(library, "nettle_sha256_digest", calls.digest, why);
}

// The calls once bound, and why they could not be. Bound once for the whole program, as
// the dynamic loader would have bound them at start-up.
struct Sha256Library {
    Sha256Calls calls{};
    std::string failure{};
    bool bound = false;
};

const Sha256Library& Library() {
    static const Sha256Library library = [] {
        Sha256Library loaded;
        loaded.bound = Bind(loaded.calls, loaded.failure);
        return loaded;
    }();
    return library;
}

}  // namespace

bool LoadSha256(std::string& why) {
    const Sha256Library& library = Library();
    if (!library.bound) {
        why = library.failure;
    }
    return library.bound;
}

std::string Sha256Hex(std::string_view bytes) {
    const Sha256Library& library = Library();
    if (!library.bound) {
        std::fprintf(stderr, "%s\n", library.failure.c_str());
        std::abort();
    }
    sha256_ctx context{};
    library.calls.init(&context);
    library.calls.update(&context, bytes.size(),
                         reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE] = {};
    library.calls.digest(&context, sizeof digest, digest);
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

}  // namespace vornik::render
