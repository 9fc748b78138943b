#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace tornavel {

// "127.0.0.1:{port text}": where the backend listens, and the Host value of every request.
std::string backend_address(std::string_view port_text);

// 127.0.0.1 at the port, exactly when the text is a decimal number from 0 to 65535
// (leading zeros and one leading "+" allowed); nothing for any other text.
std::optional<sockaddr_in> resolve_backend_address(std::string_view port_text);

}  // namespace tornavel
