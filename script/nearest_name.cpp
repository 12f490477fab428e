#include "script/nearest_name.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace vornik {
namespace {

// More edits than this and the typed name is taken for something else, not a slip.
constexpr std::size_t kMaxEdits = 2;

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Edits from `a` to `b`, letter case ignored: insertions, deletions, substitutions and
// swaps of two neighbours (optimal string alignment).
std::size_t Edits(std::string_view a, std::string_view b) {
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return d[i * columns + j];
    };
    for (std::size_t i = 0; i <= a.size(); ++i) {
        at(i, 0) = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        at(0, j) = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1])) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::optional<std::string_view> NearestName(std::string_view typed,
                                            std::span<const std::string_view> known) {
    for (const std::string_view name : known) {
        if (SameIgnoringCase(typed, name)) {
            return name;
        }
    }
    std::optional<std::string_view> nearest;
    std::size_t nearest_edits = kMaxEdits + 1;
    for (const std::string_view name : known) {
        const std::size_t edits = Edits(typed, name);
        // A short name is within two edits of too much: at most half of it may change.
        if (edits < nearest_edits && 2 * edits <= std::min(typed.size(), name.size())) {
            nearest = name;
            nearest_edits = edits;
        }
    }
    return nearest;
}

}  // namespace vornik
