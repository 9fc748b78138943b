#include "url/code_points.hpp"

#include <algorithm>

#include "fw/unicode.hpp"

namespace fw::url_detail {

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) unicode::append_utf8(out, c);
    return out;
}

bool is_ascii(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

}  // namespace fw::url_detail
