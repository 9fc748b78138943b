/*
 * Parses, prints and orders semantic version texts: major.minor.patch, optionally followed by
 * -pre-release and +build identifiers. parse cuts the build off at the first '+', then the
 * pre-release at the first '-' of what remains. It then checks the three numeric core fields and
 * the dot-separated identifiers, and reports each problem in a message that quotes the input.
 * compare_precedence orders by the core numbers, then by pre-release identifiers, and never looks
 * at build metadata.
 */
#include "fw/semver.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "fw/decimal.hpp"

namespace fw {
namespace {

std::string quoted(std::string_view text) { return "invalid version \"" + std::string(text) + "\""; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// "0", or digits without a leading zero; nothing past what a u64 holds.
std::optional<std::uint64_t> numeric_identifier(std::string_view s) {
    // "01" is refused here, while "0" and "10" go on to be parsed.
    if (s.size() > 1 && s.front() == '0') return std::nullopt;
    return parse_decimal<std::uint64_t>(s);
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        // Every dot starts a new part: "1..2" splits into "1", "" and "2", and an empty text gives
        // one empty part.
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Identifiers of the pre-release (numeric ones without leading zeros) or of the build metadata.
result<std::vector<std::string>> identifiers(std::string_view s, bool pre_release, std::string_view text) {
    std::vector<std::string> out;
    for (auto id : split_dots(s)) {
        if (id.empty()) return fail(quoted(text) + ": empty identifier");
        if (!std::ranges::all_of(id, is_identifier_char))
            return fail(quoted(text) + ": unexpected character in \"" + std::string(id) + "\"");
        // Only the pre-release refuses leading zeros in all-digit identifiers; build metadata such
        // as "001" is kept as written.
        if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id))
            return fail(quoted(text) + ": leading zero in \"" + std::string(id) + "\"");
        out.emplace_back(id);
    }
    return out;
}

// Numeric identifiers have no leading zeros, so the longer one is the larger.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // "9" against "10" is settled by length, 1 against 2, so 9 is less. Equal lengths compare
    // digit by digit as text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) return compare_numeric(a, b);
    // A numeric identifier ranks below an alphanumeric one, so 1.0.0-1 precedes 1.0.0-alpha.
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Byte-wise comparison puts upper case before lower case: "Beta" precedes "alpha".
    return a.compare(b) <=> 0;
}

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += '.';
        out += id;
    }
    return out;
}

}  // namespace

result<semver> semver::parse(std::string_view text) {
    std::string_view rest = text;
    std::string_view build_text;
    std::string_view pre_text;
    bool has_build = false;
    bool has_pre = false;
    // The '+' is cut first, so a hyphen in the build, as in "1.0.0+build-5", does not start a
    // pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    // Later hyphens stay inside identifiers: "1.0.0-rc-1" has the single pre-release identifier
    // "rc-1".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre_text = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }

    const auto core = split_dots(rest);
    if (core.size() != 3) return fail(quoted(text) + ": expected major.minor.patch");
    semver v;
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto n = numeric_identifier(core[i]);
        if (!n) return fail(quoted(text) + ": bad number \"" + std::string(core[i]) + "\"");
        *fields[i] = *n;
    }
    if (has_pre) {
        auto ids = identifiers(pre_text, true, text);
        if (!ids) return std::unexpected(ids.error());
        v.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = identifiers(build_text, false, text);
        if (!ids) return std::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::string semver::to_string() const {
    auto out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + joined(pre_release);
    if (!build.empty()) out += "+" + joined(build);
    return out;
}

// Build metadata is never compared, so 1.0.0+a and 1.0.0+b are equal in precedence.
std::strong_ordering compare_precedence(const semver& a, const semver& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release outranks every pre-release of the same core.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    const auto common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    // When every shared identifier is equal, the longer list ranks higher: 1.0.0-alpha precedes
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace fw
