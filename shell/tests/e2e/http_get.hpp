// One plain HTTP/1.0 GET to 127.0.0.1, for checking that a server still answers.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace shell_e2e {

// The whole reply (head and body) once the server has closed the connection; nothing when it
// cannot be reached or takes more than a few seconds.
std::optional<std::string> http_get(std::uint16_t port, const std::string& path);

}  // namespace shell_e2e
