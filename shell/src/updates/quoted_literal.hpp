#pragma once

#include <string>
#include <string_view>

namespace tornavel {

// The text between double quotes with quotes, backslashes, controls, non-printable characters and
// combining marks escaped, so that a log line shows exactly what was given.
std::string quoted_literal(std::string_view text);

}  // namespace tornavel
