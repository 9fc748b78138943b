#include "url/percent_encode.hpp"

#include "fw/unicode.hpp"
#include "url/code_points.hpp"

namespace fw::url_detail {

namespace {

bool in_query_extras(char32_t c) { return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>'; }

bool in_path_extras(char32_t c) { return c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}'; }

bool in_userinfo_extras(char32_t c) {
    return c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' || (c >= U'[' && c <= U']') || c == U'|';
}

bool in_component_extras(char32_t c) { return (c >= U'$' && c <= U'&') || c == U'+' || c == U','; }

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    static constexpr char upper_hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(upper_hex[byte >> 4]);
    out.push_back(upper_hex[byte & 0x0F]);
}

}  // namespace

bool in_encode_set(char32_t c, encode_set set) {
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

void percent_encode_append(std::string& out, char32_t c, encode_set set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    unicode::append_utf8(bytes, c);
    for (char b : bytes) append_percent_encoded_byte(out, static_cast<unsigned char>(b));
}

std::string percent_encode(std::u32string_view input, encode_set set) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input) percent_encode_append(out, c, set);
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace fw::url_detail
