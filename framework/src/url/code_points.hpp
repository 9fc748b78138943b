// Code points for the URL parser: UTF-8 out (fw::unicode decodes), and the ASCII classes the parser asks about.
#pragma once

#include <string>
#include <string_view>

namespace fw::url_detail {

// Pure ASCII input is copied byte for byte; from the first non-ASCII code point on, the rest goes
// through unicode::append_utf8.
std::string encode_utf8(std::u32string_view code_points);

constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool is_ascii_upper_alpha(char32_t c) { return c >= U'A' && c <= U'Z'; }
constexpr bool is_ascii_lower_alpha(char32_t c) { return c >= U'a' && c <= U'z'; }
constexpr bool is_ascii_alpha(char32_t c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
// True for every C0 control and space, that is, all code points from 0 through 0x20.
constexpr bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
constexpr bool is_ascii_tab_or_newline(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r'; }

// Moves A-Z up by 32 onto a-z and leaves every other code point unchanged.
constexpr char32_t ascii_lowercase(char32_t c) { return is_ascii_upper_alpha(c) ? c + (U'a' - U'A') : c; }
constexpr char ascii_lowercase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Returns the digit's value, for example 'b' or 'B' gives 11, and -1 for anything that is not a
// hex digit.
constexpr int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

bool is_ascii(std::string_view bytes);

}  // namespace fw::url_detail
