/*
 * Parses numbers with std::from_chars, which must consume the whole trimmed text or the result is
 * nullopt. Integers go to it directly. Doubles are first rewritten from the locale's separators,
 * which are read on first use and then shared.
 */
#include "core/numbers.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <charconv>
#include <string>

#include "core/text.h"

namespace exhibra::core {

std::optional<int32_t> ParseInt32(std::string_view text) {
    text = TrimSpace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus sign but no plus, so the plus is dropped first; without this
        // test "+-5" would parse as -5.
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 2147483648 sets error as out of range; "12x" parses 12 but leaves end short of the text's
    // end.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

struct NumberSeparators {
    std::string decimal = ".";
    std::string thousands;
};

// Read once per process: loading a locale costs far more than parsing a number.
const NumberSeparators& LocaleSeparators() {
    static const NumberSeparators separators = [] {
        NumberSeparators result;
        locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
        // If the environment's locale cannot be loaded, "." and no grouping stay in force.
        if (loc != static_cast<locale_t>(nullptr)) {
            // Copied into strings, since the returned pointers may not outlive freelocale.
            result.decimal = nl_langinfo_l(RADIXCHAR, loc);
            result.thousands = nl_langinfo_l(THOUSEP, loc);
            freelocale(loc);
        }
        return result;
    }();
    return separators;
}

}  // namespace

std::optional<double> ParseLocaleDouble(std::string_view text) {
    text = TrimSpace(text);
    const std::string& decimal = LocaleSeparators().decimal;
    const std::string& thousands = LocaleSeparators().thousands;
    // Rewrite into the C form that from_chars reads.
    std::string plain;
    for (size_t i = 0; i < text.size();) {
        // A separator can take several bytes, so whole substrings are compared. With "," as
        // decimal and "." as thousands, "1.234,5" becomes "1234.5".
        if (!decimal.empty() && text.substr(i, decimal.size()) == decimal) {
            plain += '.';
            i += decimal.size();
        } else if (!thousands.empty() && text.substr(i, thousands.size()) == thousands) {
            i += thousands.size();
        } else {
            plain += text[i++];
        }
    }
    std::string_view view = plain;
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc() || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace exhibra::core
