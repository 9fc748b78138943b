#include "url/code_points.hpp"

#include "fw/unicode.hpp"

namespace fw::url_detail {

std::string encode_utf8(std::u32string_view code_points) {
    // The ASCII head, usually all of it, byte for byte; the rest through the encoder.
    std::size_t ascii = 0;
    while (ascii < code_points.size() && code_points[ascii] < 0x80) ++ascii;
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(code_points[i]);
    if (ascii == code_points.size()) return out;
    out.reserve(code_points.size() + 8);
    for (char32_t c : code_points.substr(ascii)) unicode::append_utf8(out, c);
    return out;
}

bool is_ascii(std::string_view bytes) {
    // No early exit: the loop vectorises, and inputs are short.
    unsigned char high_bits = 0;
    for (char b : bytes) high_bits |= static_cast<unsigned char>(b);
    return high_bits < 0x80;
}

}  // namespace fw::url_detail
