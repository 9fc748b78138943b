#include "fw/label_pattern.hpp"

#include "fw/unicode.hpp"

namespace fw {
namespace {

// One character of text: a UTF-8 sequence, or a single byte where the text is not UTF-8.
std::size_t character_length(std::string_view text, std::size_t pos) {
    const std::size_t length = unicode::sequence_length(text, pos);
    return length == 0 ? 1 : length;
}

bool ends_in_lone_backslash(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '\\') continue;
        if (i + 1 == pattern.size()) return true;
        ++i;
    }
    return false;
}

// The usual single-backtrack glob walk: only the latest "*" is ever revisited, so the work stays
// bounded by the product of the two lengths and nothing recurses.
bool glob(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (c == '?') {
                ++p;
                t += character_length(text, t);
                continue;
            }
            std::size_t literal = p;
            if (c == '\\') literal = p + 1;
            const std::size_t length = character_length(pattern, literal);
            if (text.compare(t, length, pattern.substr(literal, length)) == 0) {
                p = literal + length;
                t += length;
                continue;
            }
        }
        if (star_p == std::string_view::npos) return false;
        p = star_p;
        star_t += character_length(text, star_t);
        t = star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

result<label_pattern> label_pattern::compile(std::string_view pattern) {
    if (!unicode::is_valid_utf8(pattern)) return fail("label pattern is not valid UTF-8");
    if (ends_in_lone_backslash(pattern)) return fail("label pattern \"" + std::string(pattern) + "\" ends in a lone \"\\\"");
    return label_pattern(std::string(pattern));
}

bool label_pattern::matches(std::string_view text) const { return glob(m_text, text); }

bool wildcard_match(std::string_view pattern, std::string_view text) {
    return unicode::is_valid_utf8(pattern) && !ends_in_lone_backslash(pattern) && glob(pattern, text);
}

}  // namespace fw
