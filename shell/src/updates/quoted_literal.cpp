/*
 * Turns any text into a double-quoted literal in which every unusual character is visible, for use
 * in log lines.
 */
#include "src/updates/quoted_literal.hpp"

#include <fmt/format.h>

#include <fw/unicode.hpp>

namespace tornavel {

std::string quoted_literal(std::string_view text) {
    // Bad bytes are replaced first, so the scalar walk below only ever sees valid UTF-8.
    const std::string valid = fw::unicode::replace_invalid_utf8(text);
    std::string out = "\"";
    for (std::size_t pos = 0; pos < valid.size();) {
        const char32_t c = fw::unicode::next_scalar(valid, pos);
        switch (c) {
            // Each `continue` moves on to the next scalar, skipping the printable check below.
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (!fw::unicode::is_printable(c) || fw::unicode::is_grapheme_extend(c))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            fw::unicode::append_utf8(out, c);
    }
    out += '"';
    return out;
}

}  // namespace tornavel
