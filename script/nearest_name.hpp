#pragma once
// The known name that a mistyped one most likely meant, for the "did you mean" of a
// message: the same name in other letter case, or else one within two edits (a letter
// added, dropped, changed, or two neighbours swapped).
#include <optional>
#include <span>
#include <string_view>

namespace vornik {

// The nearest of `known` to `typed`; nothing when none is near enough to be a likely
// slip. On a tie the earlier of `known` wins.
std::optional<std::string_view> NearestName(std::string_view typed,
                                            std::span<const std::string_view> known);

}  // namespace vornik
