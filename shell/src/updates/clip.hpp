#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tornavel {

// A text of more than n characters becomes its first n, trailing white space removed, then "...".
std::string clip(std::string_view text, std::size_t n);

}  // namespace tornavel
