// Number parsing as the records and the update check need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace exhibra::core {

// Decimal 32-bit integer: optional sign, decimal digits, white space around allowed.
std::optional<int32_t> ParseInt32(std::string_view text);

// A floating-point number in the process's LC_NUMERIC form (its decimal separator and
// grouping), white space around allowed; nothing else may follow.
std::optional<double> ParseLocaleDouble(std::string_view text);

}  // namespace exhibra::core
