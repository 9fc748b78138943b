#pragma once

// Plain decimal numbers that fit 16 bits, as ports and HTTP status codes are written.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tornavel {

// ASCII digits from 0 to 65535, leading zeros and one leading "+" allowed; nothing for any other text.
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text);

}  // namespace tornavel
