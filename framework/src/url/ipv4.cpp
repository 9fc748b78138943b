/*
 * Parses and prints IPv4 hosts. ends_in_a_number decides from the last label whether a domain must
 * be read as IPv4. parse_ipv4 splits on dots and reads each part in the radix its prefix picks. It
 * checks the ranges and folds the parts into 32 bits, with the last part filling every byte the
 * others leave. serialize_ipv4 writes the four bytes back as dotted decimal.
 */
#include "url/ipv4.hpp"

#include <optional>
#include <vector>

#include "url/code_points.hpp"

namespace fw::url_detail {

namespace {

// Large enough that any value past it fails every range check, small enough never to overflow.
constexpr std::uint64_t saturated = std::uint64_t{1} << 40;

// Consecutive or trailing dots give empty parts, so "a..b." yields "a", "", "b", "". Empty input
// gives one empty part, so the result is never empty, which parse_ipv4 relies on when it calls
// back().
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decimal, octal after a leading "0", hexadecimal after "0x"; "0x" alone is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : input) {
        const int digit = hex_value(static_cast<unsigned char>(ch));
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        // Clamping keeps value * radix from overflowing, since 2^40 * 16 is far below 2^64.
        if (value > saturated) value = saturated;
    }
    return value;
}

bool all_ascii_digits(std::string_view s) {
    for (char ch : s) {
        if (!is_ascii_digit(static_cast<unsigned char>(ch))) return false;
    }
    return true;
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
    // The last label, or the one before it when the domain ends in a dot; no list of labels is made.
    std::string_view rest = ascii_domain;
    if (rest.ends_with('.')) {
        if (rest.size() == 1) return false;
        rest.remove_suffix(1);
    }
    const auto dot = rest.rfind('.');
    const auto last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    // "09" counts as a number here even though parse_ipv4 later rejects it as octal; "0x1f" passes
    // and "0xg" does not.
    if (!last.empty() && all_ascii_digits(last)) return true;
    return parse_ipv4_number(last).has_value();
}

result<std::uint32_t> parse_ipv4(std::string_view ascii_domain) {
    auto parts = split_on_dots(ascii_domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 address with more than four parts");
    std::vector<std::uint64_t> numbers;
    numbers.reserve(parts.size());
    for (auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return fail("IPv4 address with a part that is not a number");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("IPv4 address part out of range");
    }
    // With n parts the last may fill 5 - n bytes. For n = 4 the limit is 256 and for n = 1 it is
    // 2^32. For "127.1" the limit is 2^24 and the address is 1 + (127 << 24) = 0x7F000001.
    const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit) return fail("IPv4 address out of range");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    // Most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

}  // namespace fw::url_detail
