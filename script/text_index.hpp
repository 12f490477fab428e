#pragma once
// A set of texts, each known by a number (a variable's index, a literal's number): one flat
// table of the numbers, each in the slot its text's hash names or, when that slot is taken,
// in the next free one after it. The texts stay where their owner keeps them; the table
// asks for them by number. A lookup reads a slot or two of a small array, where a hash map
// of nodes would allocate one for each text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vornik::render {

class TextIndex {
  public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

    // The number of the text equal to `text` that the index holds; or, when it holds none,
    // kAbsent, and `number`, whose text `text` is, joins it. `text_of(n)` is the text of a
    // number that the index holds.
    template <typename TextOf>
    std::uint32_t FindOrAdd(std::string_view text, std::uint32_t number, const TextOf& text_of) {
        // At most half the slots taken, so that a search ends at a free slot within a few.
        if (2 * (count_ + 1) > slots_.size()) {
            Grow(text_of);
        }
        const std::size_t at = SlotOf(text, text_of);
        if (slots_[at] != kAbsent) {
            return slots_[at];
        }
        slots_[at] = number;
        ++count_;
        return kAbsent;
    }

    // The number of the text equal to `text` that the index holds, or kAbsent.
    template <typename TextOf>
    std::uint32_t Find(std::string_view text, const TextOf& text_of) const {
        return slots_.empty() ? kAbsent : slots_[SlotOf(text, text_of)];
    }

  private:
    // Room for 32 texts at first: a small script's names or literals never need more.
    static constexpr std::size_t kFirstSlots = 64;

    // FNV-1a over the bytes, its high half folded into the low bits that pick the slot.
    static std::size_t Hash(std::string_view text) {
        std::uint64_t hash = 14695981039346656037u;
        for (const char c : text) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
        }
        return static_cast<std::size_t>(hash ^ (hash >> 32));
    }

    // The slot of the number whose text equals `text`, or else the free slot where the
    // search for it ended (the table is never full).
    template <typename TextOf>
    std::size_t SlotOf(std::string_view text, const TextOf& text_of) const {
        std::size_t at = Hash(text) & (slots_.size() - 1);
        while (slots_[at] != kAbsent && text_of(slots_[at]) != text) {
            at = (at + 1) & (slots_.size() - 1);
        }
        return at;
    }

    // Twice the slots (a power of two), every number placed again.
    template <typename TextOf>
    void Grow(const TextOf& text_of) {
        std::vector<std::uint32_t> old(std::max(kFirstSlots, 2 * slots_.size()), kAbsent);
        old.swap(slots_);
        for (const std::uint32_t number : old) {
            if (number == kAbsent) {
                continue;
            }
            std::size_t at = Hash(text_of(number)) & (slots_.size() - 1);
            while (slots_[at] != kAbsent) {
                at = (at + 1) & (slots_.size() - 1);
            }
            slots_[at] = number;
        }
    }

    std::vector<std::uint32_t> slots_{};
    std::size_t count_ = 0;
};

}  // namespace vornik::render
