// Unicode character facts (ICU's, the Unicode version the web view runs with) and UTF-8 helpers
// that text rules of the framework and its users share. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fw::unicode {

bool is_valid_utf8(std::string_view text);

// Bytes of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view text, std::size_t pos);

// Decodes the scalar value at `pos` of valid UTF-8 and moves `pos` past it.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string replace_invalid_utf8(std::string_view bytes);
// The same replacement, as a browser's decoder does it, into code points.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

// The White_Space property.
bool is_white_space(char32_t c);

// The ID_Start and ID_Continue properties, which identifiers are built on.
bool is_id_start(char32_t c);
bool is_id_continue(char32_t c);

// White_Space removed from both ends, or from the end only.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// The Grapheme_Extend property: characters that extend the one before them.
bool is_grapheme_extend(char32_t c);

// False for controls, format characters, surrogates, private use, unassigned code points and
// separators other than the plain space.
bool is_printable(char32_t c);

}  // namespace fw::unicode
