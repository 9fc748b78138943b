// Plain decimal numbers in ASCII digits, as ports, process ids, status codes and lengths are
// written. Any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace fw {

enum class decimal_sign {
    none,  // digits only ("-" too for a signed type)
    plus,  // and one leading "+"
};

// The whole text as a number of type T: ASCII digits with leading zeros allowed, a leading "-"
// for a signed T, one leading "+" when `sign` allows it. Nothing for any other text or a number
// that T cannot hold.
template <std::integral T>
std::optional<T> parse_decimal(std::string_view text, decimal_sign sign = decimal_sign::none) {
    if (sign == decimal_sign::plus && text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars would take a "-" after the "+" for a signed T.
        if (text.starts_with('-')) return std::nullopt;
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace fw
