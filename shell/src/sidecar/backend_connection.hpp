#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "src/sidecar/file_descriptor.hpp"

namespace tornavel {

// A TCP connection to the backend at `port_text`, made within `timeout`; nothing when the text
// does not resolve, the connection is refused or it is not made in time. The socket is left
// non-blocking.
std::optional<FileDescriptor> connect_to_backend(std::string_view port_text, std::chrono::milliseconds timeout);

}  // namespace tornavel
