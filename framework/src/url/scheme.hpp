// The special schemes and their default ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fw::url_detail {

bool is_special_scheme(std::string_view scheme);

// nullopt for "file" and for every scheme that is not special.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace fw::url_detail
