/*
 * Trims by narrowing the view: the result still points into the caller's characters.
 */
#include "core/text.h"

#include <cctype>

namespace exhibra::core {

std::string_view TrimSpace(std::string_view text) {
    // isspace must not be given a negative char, hence the cast.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace exhibra::core
