#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "fw/unicode.hpp"
#include "src/sidecar/backend_address.hpp"
#include "src/sidecar/backend_connection.hpp"
#include "src/sidecar/backend_http.hpp"

namespace tornavel {
namespace {

using namespace std::chrono_literals;

constexpr auto CONNECT_TIMEOUT = 500ms;
constexpr timeval READ_TIMEOUT{1, 500'000};
constexpr timeval WRITE_TIMEOUT{0, 500'000};

// From here on each read and write blocks for at most its own time-out.
bool make_blocking_with_timeouts(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &READ_TIMEOUT, sizeof READ_TIMEOUT) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &WRITE_TIMEOUT, sizeof WRITE_TIMEOUT) == 0;
}

std::string request_text(std::string_view method, std::string_view path, std::string_view host,
                         std::optional<std::string_view> body) {
    std::string request;
    request.append(method).append(" /").append(path).append(" HTTP/1.0\r\n");
    request.append("Host: ").append(host).append("\r\n");
    if (body) {
        request.append("Content-Type: application/json\r\n");
        request.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
    }
    request.append("Connection: close\r\n\r\n");
    if (body) request.append(*body);
    return request;
}

// A write that times out (EAGAIN) or fails ends the exchange; a closed peer must not raise SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to the backend's close, or nothing on an error, a read time-out or an
// oversized reply.
std::optional<std::string> receive_all(int fd) {
    std::string reply;
    char chunk[16 * 1024];
    while (true) {
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return reply;
        if (reply.size() + static_cast<std::size_t>(got) > MAX_BACKEND_REPLY_BYTES) return std::nullopt;
        reply.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::optional<BackendReply> local_http(std::string_view method, std::string_view path,
                                       std::optional<std::string_view> body) {
    const auto socket = connect_to_backend(backend_port(), CONNECT_TIMEOUT);
    if (!socket || !make_blocking_with_timeouts(socket->get())) return std::nullopt;

    const auto host = backend_address(backend_port());
    if (!send_all(socket->get(), request_text(method, path, host, body))) return std::nullopt;

    const auto reply = receive_all(socket->get());
    if (!reply || !fw::unicode::is_valid_utf8(*reply)) return std::nullopt;
    return parse_http_response(*reply);
}

}  // namespace tornavel
