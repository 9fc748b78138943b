// The percent-encode sets of the URL standard, and percent-encoding and -decoding with them.
#pragma once

#include <string>
#include <string_view>

namespace fw::url_detail {

// Each set contains the one before it, except fragment, which stands beside query.
enum class encode_set { c0_control, fragment, query, special_query, path, userinfo, component };

bool in_encode_set(char32_t c, encode_set set);

// Appends `c` as UTF-8, each byte percent-encoded when the code point is in `set`.
void percent_encode_append(std::string& out, char32_t c, encode_set set);
// The same for each code point of well-formed UTF-8, with runs that need no encoding copied in one go.
void percent_encode_utf8_append(std::string& out, std::string_view utf8, encode_set set);
std::string percent_encode(std::u32string_view input, encode_set set);

// Bytes, with every "%" followed by two hex digits replaced by the byte they name.
std::string percent_decode(std::string_view input);

}  // namespace fw::url_detail
