/*
 * Cuts a text to at most n Unicode scalar values and marks a cut with "...", leaving uncut text as
 * it came.
 */
#include "src/updates/clip.hpp"

#include <fw/unicode.hpp>

namespace tornavel {

std::string clip(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t walked = 0; walked < n && end < text.size(); ++walked) fw::unicode::next_scalar(text, end);
    // Either the whole text was walked in n steps, or it is empty; with n zero and non-empty text,
    // the result is just "...".
    if (end >= text.size()) return std::string(text);
    std::string clipped(fw::unicode::trim_end(text.substr(0, end)));
    clipped += "...";
    return clipped;
}

}  // namespace tornavel
