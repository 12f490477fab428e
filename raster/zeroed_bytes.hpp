#pragma once
// A block of bytes that starts as all 0, for the large records of a run (the display
// memory, the data area). A large block is mapped from the system as fresh pages, which are
// 0 already and take no time or memory until written: a page that the run never draws on
// costs nothing.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vornik {

class ZeroedBytes {
  public:
    ZeroedBytes() = default;
    // size bytes, all 0; throws std::bad_alloc when there is no memory for them.
    explicit ZeroedBytes(std::size_t size);
    ZeroedBytes(const ZeroedBytes& other);
    ZeroedBytes& operator=(const ZeroedBytes& other);
    ZeroedBytes(ZeroedBytes&& other) noexcept = default;
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept = default;
    ~ZeroedBytes() = default;

    std::size_t size() const { return bytes_.get_deleter().size; }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint8_t& operator[](std::size_t index) { return bytes_[index]; }
    const std::uint8_t& operator[](std::size_t index) const { return bytes_[index]; }

    // Takes size bytes: those below both sizes keep their values, any new ones are 0.
    void Resize(std::size_t size);
    // Every byte to 0, the size kept. A mapped block gives its pages back rather than
    // writing them (they read as 0 again and cost nothing until written); a small one is a
    // new block.
    void Zero();

  private:
    // Gives a block back the way it was taken, which its size tells.
    struct Release {
        std::size_t size;
        void operator()(std::uint8_t* bytes) const;
    };
    std::unique_ptr<std::uint8_t[], Release> bytes_{nullptr, Release{0}};
};

}  // namespace vornik
