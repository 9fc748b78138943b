// The host parser: domains, IPv4 and IPv6 addresses, and the opaque hosts of non-special URLs.
#pragma once

#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw::url_detail {

// `input` is the host as written (UTF-8, possibly percent-encoded); `is_opaque` is set for
// non-special URLs. Gives the serialised host, or the reason it is not one.
result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace fw::url_detail
