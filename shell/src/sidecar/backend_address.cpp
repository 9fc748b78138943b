#include "src/sidecar/backend_address.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace tornavel {
namespace {

constexpr std::string_view LOOPBACK_HOST = "127.0.0.1";

// getaddrinfo reads a numeric service with strtoul: it takes leading blanks and "-0", maps the
// empty text to port 0 and wraps values above 65535. Only plain decimal port numbers pass here.
bool is_port_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

struct AddrinfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

std::string backend_address(std::string_view port_text) {
    std::string address(LOOPBACK_HOST);
    address += ':';
    address += port_text;
    return address;
}

std::optional<sockaddr_in> resolve_backend_address(std::string_view port_text) {
    if (!is_port_number(port_text)) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service(port_text);
    if (::getaddrinfo(std::string(LOOPBACK_HOST).c_str(), service.c_str(), &hints, &found) != 0) return std::nullopt;
    const std::unique_ptr<addrinfo, AddrinfoDeleter> list(found);
    if (!list || !list->ai_addr || list->ai_addrlen != sizeof(sockaddr_in)) return std::nullopt;
    sockaddr_in address{};
    std::memcpy(&address, list->ai_addr, sizeof address);
    return address;
}

}  // namespace tornavel
