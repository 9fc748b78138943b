// Shell-style wildcard patterns for window and web-view labels (and other whole texts).
// Any thread: a label_pattern is an immutable value.
#pragma once

#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw {

// Matched against the whole text, case-sensitively: "*" matches any run of characters, "/"
// included, "?" any one character, and "\" makes the character after it literal. There are no
// character classes: "[" and "]" match themselves. A pattern without wildcards matches that text alone.
class label_pattern {
public:
    // Refuses text that is not UTF-8 and a pattern that ends in a lone "\".
    static result<label_pattern> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

private:
    explicit label_pattern(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// The same matching without compiling first; a malformed pattern matches nothing.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace fw
