#include "raster/zeroed_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vornik {

namespace {

// From this size on a block is mapped from the system on its own; a smaller one (where
// whole pages would be wasted) comes from calloc.
constexpr std::size_t kMappedBytes = 32 * 1024;

}  // namespace

void ZeroedBytes::Release::operator()(std::uint8_t* bytes) const {
    if (size >= kMappedBytes) {
        munmap(bytes, size);
    } else {
        std::free(bytes);
    }
}

ZeroedBytes::ZeroedBytes(std::size_t size) {
    if (size == 0) {
        return;
    }
    void* block = nullptr;
    if (size >= kMappedBytes) {
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            block = nullptr;
        }
    } else {
        block = std::calloc(size, 1);
    }
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    bytes_ =
        std::unique_ptr<std::uint8_t[], Release>(static_cast<std::uint8_t*>(block), Release{size});
}

ZeroedBytes::ZeroedBytes(const ZeroedBytes& other) : ZeroedBytes(other.size()) {
    if (size() > 0) {
        std::memcpy(data(), other.data(), size());
    }
}

ZeroedBytes& ZeroedBytes::operator=(const ZeroedBytes& other) {
    if (this != &other) {
        if (size() == other.size()) {
            if (size() > 0) {
                std::memcpy(data(), other.data(), size());
            }
        } else {
            *this = ZeroedBytes(other);
        }
    }
    return *this;
}

void ZeroedBytes::Zero() {
    // One call that drops the pages in place costs less than unmapping the block and mapping
    // a new one; should it fail, a new block does the same.
    if (size() >= kMappedBytes && madvise(data(), size(), MADV_DONTNEED) == 0) {
        return;
    }
    *this = ZeroedBytes(size());
}

void ZeroedBytes::Resize(std::size_t size) {
    if (size == this->size()) {
        return;
    }
    ZeroedBytes resized(size);
    const std::size_t kept = std::min(size, this->size());
    if (kept > 0) {
        std::memcpy(resized.data(), data(), kept);
    }
    *this = std::move(resized);
}

}  // namespace vornik
