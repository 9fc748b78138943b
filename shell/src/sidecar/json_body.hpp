#pragma once

#include <optional>
#include <string_view>

#include "fw/json.hpp"

namespace tornavel {

// The body as exactly one JSON value, white space around it allowed and nothing else.
std::optional<fw::json> json_body(std::string_view body);

}  // namespace tornavel
