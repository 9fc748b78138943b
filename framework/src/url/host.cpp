/*
 * Turns the host part of a URL into its serialised form. Bracketed input is parsed and
 * re-serialised as IPv6, opaque hosts are checked for forbidden code points and percent-encoded,
 * and every other host goes through domain_to_ascii(). A domain ending in a number must then parse
 * as IPv4 and comes back in IPv4 form.
 */
#include "url/host.hpp"

#include "fw/unicode.hpp"
#include "url/code_points.hpp"
#include "url/idna.hpp"
#include "url/ipv4.hpp"
#include "url/ipv6.hpp"
#include "url/percent_encode.hpp"

namespace fw::url_detail {

namespace {

// Opaque hosts are not lower-cased or IDNA-mapped; after the forbidden-character check, only C0
// controls and non-ASCII are percent-encoded.
result<std::string> parse_opaque_host(std::string_view input) {
    const auto code_points = unicode::decode_utf8(input);
    for (char32_t c : code_points) {
        if (is_forbidden_host_code_point(c)) return fail("forbidden code point in host");
    }
    return percent_encode(code_points, encode_set::c0_control);
}

}  // namespace

result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (input.starts_with('[')) {
        // For example "[::1]" passes "::1" to the IPv6 parser and comes back as "[::1]"; a missing
        // "]" fails here.
        if (!input.ends_with(']') || input.size() < 2) return fail("unclosed IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (is_opaque) return parse_opaque_host(input);

    // Invalid UTF-8 after decoding becomes U+FFFD, which the domain step rejects. Plain ASCII without
    // "%" comes through both steps unchanged, and most hosts are that.
    const bool plain = is_ascii(input) && input.find('%') == std::string_view::npos;
    // Non-plain input is percent-decoded first, so "%41" reaches the domain step as "A" and is
    // lower-cased to "a".
    auto ascii_domain =
        plain ? domain_to_ascii(input) : domain_to_ascii(unicode::replace_invalid_utf8(percent_decode(input)));
    if (!ascii_domain) return ascii_domain;
    // Once the last label reads as a number, the host must be a valid IPv4 address; if the IPv4
    // parse fails the whole host fails, rather than being kept as a domain.
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::unexpected(address.error());
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

}  // namespace fw::url_detail
