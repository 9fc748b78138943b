#include "src/sidecar/backend_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "src/sidecar/backend_address.hpp"

namespace tornavel {
namespace {

// Waits for a connect in progress to finish, however often signals interrupt the wait.
bool connected_before(int fd, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, POLLOUT, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

// With nothing listening, a connect to a port in the ephemeral range can be given that very
// port as its source and meet itself; that is no backend.
bool connected_to_itself(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_length = sizeof local;
    socklen_t peer_length = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
        return true;
    return local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr;
}

}  // namespace

std::optional<FileDescriptor> connect_to_backend(std::string_view port_text, std::chrono::milliseconds timeout) {
    const auto address = resolve_backend_address(port_text);
    if (!address) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    const auto* target = reinterpret_cast<const sockaddr*>(&*address);
    if (::connect(socket.get(), target, sizeof *address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
        if (!connected_before(socket.get(), deadline)) return std::nullopt;
    }
    if (connected_to_itself(socket.get())) return std::nullopt;
    return socket;
}

}  // namespace tornavel
