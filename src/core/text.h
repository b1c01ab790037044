// Small text helpers shared by the units: trimming, and a compile-time distinctness check.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace exhibra::core {

// `text` without the white space (in the C locale's sense) at either end.
std::string_view TrimSpace(std::string_view text);

// Whether no two of `names` are equal; for static_asserts over sets of fixed texts.
template <size_t N>
constexpr bool AllDistinct(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (names[i] == names[j])
                return false;
    return true;
}

}  // namespace exhibra::core
