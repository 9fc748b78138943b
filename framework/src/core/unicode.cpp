/*
 * Validates, decodes, encodes and classifies UTF-8 text. scan reads one sequence at a position and
 * reports its length, whether it is well formed, and its value. Validation, replacement and
 * decoding all step through the text with scan, so each maximal invalid subpart turns into one
 * U+FFFD. next_scalar decodes without checks and serves the trimming functions. The character
 * classes come from ICU properties.
 */
#include "fw/unicode.hpp"

#include <unicode/uchar.h>

namespace fw::unicode {
namespace {

struct sequence {
    std::size_t length;  // the whole sequence when well formed, else its maximal invalid subpart (at least 1)
    bool well_formed;
    char32_t value;  // the scalar value, when well formed
};

sequence scan(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {1, true, b0};
    std::size_t len = 0;
    // The bounds of the second byte rule out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        // After 0xE0 the second byte must be at least 0xA0. The overlong E0 80 80 therefore stops
        // at length 1, and each of its bytes becomes its own invalid subpart.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes, 0xC0, 0xC1 and 0xF5 and above never start a sequence.
        return {1, false, 0};
    }
    for (std::size_t i = 1; i < len; ++i) {
        // A sequence cut off by the end of the text spans the bytes read so far: E2 82 at the end
        // is one invalid subpart of length 2.
        if (pos + i >= text.size()) return {i, false, 0};
        const auto b = static_cast<unsigned char>(text[pos + i]);
        // The byte that breaks the pattern is not consumed and begins the next scan: E2 41 gives
        // an invalid subpart of length 1, then 'A'.
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {i, false, 0};
        value = (value << 6) | (b & 0x3F);
    }
    return {len, true, value};
}

}  // namespace

std::size_t sequence_length(std::string_view text, std::size_t pos) {
    const sequence s = scan(text, pos);
    // Zero marks an ill-formed sequence, since a real length is never zero.
    return s.well_formed ? s.length : 0;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const sequence s = scan(text, pos);
        if (!s.well_formed) return false;
        pos += s.length;
    }
    return true;
}

char32_t next_scalar(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    // The length comes from the lead byte alone. pos advances by it even when the text ends
    // sooner, so it can pass text.size(). The callers' loops stop on pos < size.
    const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len && pos + i < text.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += len;
    return c;
}

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const sequence s = scan(bytes, pos);
        if (s.well_formed) {
            out.append(bytes.substr(pos, s.length));
        } else {
            // Each invalid subpart becomes one U+FFFD, written as its three UTF-8 bytes.
            out.append("\xEF\xBF\xBD");
        }
        pos += s.length;
    }
    return out;
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    // Each scalar takes at least one byte, so the byte count bounds the result's length.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const sequence s = scan(bytes, pos);
        out.push_back(s.well_formed ? s.value : U'\uFFFD');
        pos += s.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 takes this branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving
        // 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_id_start(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START); }

bool is_id_continue(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE); }

std::string_view trim_end(std::string_view text) {
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // end moves past each non-space scalar, so it ends up after the last one. Text that is all
        // white space leaves it at 0, an empty view.
        if (!is_white_space(next_scalar(text, pos))) end = pos;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        // Decoding into a copy keeps start on the first non-space scalar when the loop breaks.
        if (!is_white_space(next_scalar(text, next))) break;
        start = next;
    }
    return trim_end(text.substr(start));
}

bool is_grapheme_extend(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

bool is_printable(char32_t c) {
    // The plain space counts as printable, although its category, space separator, is excluded
    // below.
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace fw::unicode
