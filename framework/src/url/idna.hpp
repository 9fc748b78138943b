// Domain to ASCII: UTS #46 processing (non-transitional, no STD3 rules) through ICU.
#pragma once

#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw::url_detail {

// `domain` is the percent-decoded host as UTF-8. All-ASCII domains are only lower-cased, as the
// standard keeps them even when UTS #46 would reject them (invalid "xn--" labels). The result is
// never empty and holds no forbidden domain code point.
result<std::string> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace fw::url_detail
