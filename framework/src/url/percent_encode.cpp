/*
 * Decides which code points each URL percent-encode set holds, writes code points in those sets as
 * "%XX" escapes of their UTF-8 bytes, and decodes such escapes back to bytes. The set rules are
 * written once as predicates and folded at compile time into a 128-entry table with one bit per
 * set for each ASCII code point, so a lookup is a shift and a mask. Code points from 128 up are in
 * every set without a lookup. Both encoders go through in_encode_set, and percent_decode works
 * alone on raw bytes.
 */
#include "url/percent_encode.hpp"

#include <array>
#include <cstdint>

#include "fw/unicode.hpp"
#include "url/code_points.hpp"

namespace fw::url_detail {

namespace {

// These extras come on top of the C0 control set and are shared by query, special-query, path,
// userinfo and component; each larger set below ORs in one more group.
constexpr bool in_query_extras(char32_t c) { return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>'; }

constexpr bool in_path_extras(char32_t c) { return c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}'; }

constexpr bool in_userinfo_extras(char32_t c) {
    // The range "[" to "]" covers "[", "\" and "]".
    return c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' || (c >= U'[' && c <= U']') || c == U'|';
}

// The range "$" to "&" covers "$", "%" and "&".
constexpr bool in_component_extras(char32_t c) { return (c >= U'$' && c <= U'&') || c == U'+' || c == U','; }

constexpr bool in_set_by_rule(char32_t c, encode_set set) {
    // Controls below space, DEL and everything past ASCII belong to every set, so the switch only
    // has to decide printable ASCII.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case encode_set::c0_control:
            return false;
        case encode_set::fragment:
            return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
        case encode_set::query:
            return in_query_extras(c);
        case encode_set::special_query:
            return in_query_extras(c) || c == U'\'';
        case encode_set::path:
            return in_query_extras(c) || in_path_extras(c);
        case encode_set::userinfo:
            return in_query_extras(c) || in_path_extras(c) || in_userinfo_extras(c);
        case encode_set::component:
            return in_query_extras(c) || in_path_extras(c) || in_userinfo_extras(c) || in_component_extras(c);
    }
    return true;
}

// This relies on component being the last enumerator; a table byte has room for eight sets and
// seven are used.
constexpr int set_count = static_cast<int>(encode_set::component) + 1;

// Bit n of an ASCII code point's entry: it is in the set numbered n. The parser asks for every code point.
constexpr std::array<std::uint8_t, 128> ascii_membership = [] {
    std::array<std::uint8_t, 128> table{};
    for (char32_t c = 0; c < 128; ++c) {
        for (int set = 0; set < set_count; ++set) {
            if (in_set_by_rule(c, static_cast<encode_set>(set))) table[c] |= static_cast<std::uint8_t>(1u << set);
        }
    }
    return table;
}();

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    static constexpr char upper_hex[] = "0123456789ABCDEF";
    out.push_back('%');
    // The high nibble comes first, then the low one, both in uppercase: 0xE9 gives "%E9".
    out.push_back(upper_hex[byte >> 4]);
    out.push_back(upper_hex[byte & 0x0F]);
}

}  // namespace

bool in_encode_set(char32_t c, encode_set set) {
    // The c >= 128 test short-circuits, which also keeps the table index in bounds.
    return c >= 128 || (ascii_membership[c] >> static_cast<int>(set)) & 1u;
}

void percent_encode_append(std::string& out, char32_t c, encode_set set) {
    if (!in_encode_set(c, set)) {
        // This is reached only for ASCII, because every code point from 128 up is in each set, so
        // the narrowing cast loses nothing.
        out.push_back(static_cast<char>(c));
        return;
    }
    // Four bytes at most: the string stays in its inline buffer.
    std::string bytes;
    unicode::append_utf8(bytes, c);
    for (char b : bytes) append_percent_encoded_byte(out, static_cast<unsigned char>(b));
}

void percent_encode_utf8_append(std::string& out, std::string_view utf8, encode_set set) {
    // Every set holds every code point past ASCII, so each byte of one is encoded, one by one.
    for (std::size_t i = 0; i < utf8.size();) {
        // Finds where the run of bytes that need no encoding ends, so the whole run is appended
        // with a single call.
        std::size_t end = i;
        while (end < utf8.size() && !in_encode_set(static_cast<unsigned char>(utf8[end]), set)) ++end;
        out.append(utf8.substr(i, end - i));
        // Encodes the one byte that stopped the run: "é", stored as C3 A9, comes out as "%C3%A9"
        // over two passes of the outer loop.
        if (end < utf8.size()) append_percent_encoded_byte(out, static_cast<unsigned char>(utf8[end++]));
        i = end;
    }
}

std::string percent_encode(std::u32string_view input, encode_set set) {
    std::string out;
    // Reserves one byte per code point, which is the final size when nothing needs encoding.
    out.reserve(input.size());
    for (char32_t c : input) percent_encode_append(out, c, set);
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The index test requires both hex digits to exist, so a "%4" at the end, or "%zz", is
        // copied through as it is.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            // For "%2F" this gives 2*16 + 15 = 47, the byte of "/".
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(input[i + 2]))));
            // Skips the two digits just consumed; the loop's ++i then moves past the last one.
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace fw::url_detail
