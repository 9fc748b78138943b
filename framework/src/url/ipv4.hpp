// IPv4 hosts in every form a URL may write them: "127.0.0.1", "2130706433", "0x7f000001", "0177.1", "127.1".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw::url_detail {

// True when the last label (a trailing dot aside) is a decimal or "0x" number: the host must then be IPv4.
bool ends_in_a_number(std::string_view ascii_domain);

result<std::uint32_t> parse_ipv4(std::string_view ascii_domain);
std::string serialize_ipv4(std::uint32_t address);

}  // namespace fw::url_detail
