// The encoding callbacks of URL patterns: each canonicalises a piece of one URL component as the URL
// parser would, or throws pattern_error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw::ipc_detail {

std::string canonicalize_protocol(std::string_view value);
std::string canonicalize_username(std::string_view value);
std::string canonicalize_password(std::string_view value);
std::string canonicalize_hostname(std::string_view value);
std::string canonicalize_ipv6_hostname(std::string_view value);
std::string canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
std::string canonicalize_pathname(std::string_view value);
std::string canonicalize_opaque_pathname(std::string_view value);
std::string canonicalize_search(std::string_view value);
std::string canonicalize_hash(std::string_view value);

bool is_special_scheme(std::string_view scheme);
// The scheme's default port as text; empty when it has none.
std::string_view default_port(std::string_view scheme);

}  // namespace fw::ipc_detail
