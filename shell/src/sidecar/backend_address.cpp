/*
 * Turns the backend's port text into its loopback address, both as text and as a sockaddr_in ready
 * for connect.
 */
#include "src/sidecar/backend_address.hpp"

#include <arpa/inet.h>

#include "src/sidecar/decimal_u16.hpp"

namespace tornavel {

std::string backend_address(std::string_view port_text) {
    std::string address("127.0.0.1:");
    address += port_text;
    return address;
}

std::optional<sockaddr_in> resolve_backend_address(std::string_view port_text) {
    const auto port = parse_decimal_u16(port_text);
    if (!port) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // htons and htonl give port and address the network byte order that sockaddr_in needs.
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace tornavel
