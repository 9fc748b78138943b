// IPv6 hosts: the bracketed text form with "::" compression and a dotted IPv4 tail.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw::url_detail {

using ipv6_address = std::array<std::uint16_t, 8>;

// `input` is the text between the brackets.
result<ipv6_address> parse_ipv6(std::string_view input);

// The shortest form (RFC 5952), without brackets.
std::string serialize_ipv6(const ipv6_address& address);

}  // namespace fw::url_detail
