// Splitting a constructor string such as "https://example.com/:id" into its component patterns.
#pragma once

#include <string_view>

#include "fw/url_pattern.hpp"

namespace fw::ipc_detail {

// The components the string names, uncanonicalised; throws pattern_error.
url_pattern_init parse_constructor_string(std::string_view input);

}  // namespace fw::ipc_detail
