/*
 * Adds script hash-sources to a Content-Security-Policy text. The policy is split on ';' into
 * trimmed, non-empty directives. The hashes go onto the first directive named script-src. Without
 * one, a script-src that copies the first default-src's sources is appended at the end. The
 * directives are then joined again with "; ".
 */
#include "core/page_csp.hpp"

#include <algorithm>
#include <cctype>

namespace fw::detail {
namespace {

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Directive names compare without regard to ASCII case.
bool is_directive(std::string_view directive, std::string_view name) {
    // The name ends at the first whitespace, and npos keeps the whole text, so a bare "script-src"
    // with no sources still matches.
    const auto end = directive.find_first_of(" \t\n\r\f");
    const std::string_view head = directive.substr(0, end);
    return std::equal(head.begin(), head.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
    if (hashes.empty()) return std::string(policy);

    std::vector<std::string> directives;
    // The bound includes size() so the piece after the last ';' is read too. Pieces that trim to
    // nothing are dropped: "a; ;b;" gives just "a" and "b".
    for (std::size_t start = 0; start <= policy.size();) {
        const auto end = std::min(policy.find(';', start), policy.size());
        if (const auto part = trim(policy.substr(start, end - start)); !part.empty()) directives.emplace_back(part);
        start = end + 1;
    }

    std::string added;
    for (const auto& hash : hashes) added += " " + hash;

    auto script_src = std::find_if(directives.begin(), directives.end(),
                                   [](const std::string& d) { return is_directive(d, "script-src"); });
    if (script_src != directives.end()) {
        *script_src += added;
    } else {
        const auto default_src = std::find_if(directives.begin(), directives.end(),
                                              [](const std::string& d) { return is_directive(d, "default-src"); });
        if (default_src == directives.end()) return std::string(policy);
        // Keeps everything after the name: "default-src 'self'" becomes "script-src 'self'"
        // followed by the hashes. This also works for an upper-case name, since the match ignores
        // case.
        directives.push_back("script-src" + default_src->substr(std::string_view("default-src").size()) + added);
    }

    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

}  // namespace fw::detail
