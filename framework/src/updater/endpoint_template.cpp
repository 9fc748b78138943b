/*
 * Expands double-brace placeholders in a text in one pass from left to right. At each position it
 * tries to read an opening pair, a known name and a closing pair, and otherwise copies one
 * character. Values are percent-encoded as they are inserted, and the output is never scanned
 * again, so a value holding "{{x}}" stays literal.
 */
#include "updater/endpoint_template.hpp"

#include <optional>

namespace fw::updater_detail {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// The length of a doubled brace, literal or percent-encoded, at the start of `text`; 0 when there is none.
std::size_t brace_pair(std::string_view text, char brace, std::string_view encoded) {
    if (text.size() >= 2 && text[0] == brace && text[1] == brace) return 2;
    // Each encoded brace is three characters, so an encoded pair is six; the second test runs only
    // once the first has shown that at least three characters are there.
    if (starts_with_ignoring_case(text, encoded) && starts_with_ignoring_case(text.substr(3), encoded)) return 6;
    return 0;
}

std::string percent_encode(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // E.g. a space becomes %20 and "/" becomes %2F; each byte of a multi-byte character is
        // encoded on its own.
        const bool safe = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (safe) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
    return out;
}

}  // namespace

std::string fill_placeholders(std::string_view text,
                              const std::vector<std::pair<std::string_view, std::string_view>>& values) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = brace_pair(text.substr(i), '{', "%7B");
        std::optional<std::size_t> matched;
        if (open != 0) {
            for (const auto& [name, value] : values) {
                const std::string_view rest = text.substr(i + open);
                if (!rest.starts_with(name)) continue;
                // Opening and closing pairs are read separately, so "{{v%7D%7D" also matches.
                // Names are tried in the order given: with "a" and "ab", the text "{{ab}}" fails
                // here for "a" and then matches "ab".
                const std::size_t close = brace_pair(rest.substr(name.size()), '}', "%7D");
                if (close == 0) continue;
                out += percent_encode(value);
                matched = open + name.size() + close;
                break;
            }
        }
        if (matched) {
            i += *matched;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

}  // namespace fw::updater_detail
