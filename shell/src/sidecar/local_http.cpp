#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>

#include "fw/unicode.hpp"
#include "src/sidecar/backend_address.hpp"
#include "src/sidecar/backend_connection.hpp"
#include "src/sidecar/backend_http.hpp"

namespace tornavel {
namespace {

using namespace std::chrono_literals;

using exchange_clock = std::chrono::steady_clock;

constexpr auto CONNECT_TIMEOUT = 500ms;
constexpr std::chrono::microseconds READ_TIMEOUT = 1500ms;
constexpr std::chrono::microseconds WRITE_TIMEOUT = 500ms;
// Connect, write and read together. An honest backend answers in well under a second even on a
// loaded machine; this ends one that keeps a reply trickling in, one byte inside every read time-out.
constexpr auto EXCHANGE_DEADLINE = 5s;

timeval as_timeval(std::chrono::microseconds span) {
    return timeval{.tv_sec = static_cast<time_t>(span.count() / 1'000'000),
                   .tv_usec = static_cast<suseconds_t>(span.count() % 1'000'000)};
}

bool set_timeout(int fd, int option, std::chrono::microseconds span) {
    const timeval timeout = as_timeval(span);
    return ::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout) == 0;
}

// From here on each read and write blocks for at most its own time-out.
bool make_blocking_with_timeouts(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
           set_timeout(fd, SO_RCVTIMEO, READ_TIMEOUT) && set_timeout(fd, SO_SNDTIMEO, WRITE_TIMEOUT);
}

// Narrows the next read's or write's time-out to what is left of the exchange; false once nothing is.
bool within_deadline(int fd, int option, std::chrono::microseconds step, exchange_clock::time_point deadline) {
    const auto left = std::chrono::floor<std::chrono::microseconds>(deadline - exchange_clock::now());
    // A zero time-out would mean none at all.
    if (left.count() <= 0) return false;
    return left >= step || set_timeout(fd, option, left);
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
bool send_all(int fd, std::string_view bytes, exchange_clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!within_deadline(fd, SO_SNDTIMEO, WRITE_TIMEOUT, deadline)) return false;
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to the backend's close, or nothing on an error, a read time-out, the deadline or
// an oversized reply.
std::optional<std::string> receive_all(int fd, exchange_clock::time_point deadline) {
    std::string reply;
    char chunk[16 * 1024];
    while (true) {
        if (!within_deadline(fd, SO_RCVTIMEO, READ_TIMEOUT, deadline)) return std::nullopt;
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
    const auto deadline = exchange_clock::now() + EXCHANGE_DEADLINE;
    const auto socket = connect_to_backend(backend_port(), CONNECT_TIMEOUT);
    if (!socket || !make_blocking_with_timeouts(socket->get())) return std::nullopt;

    const auto host = backend_address(backend_port());
    if (!send_all(socket->get(), request_text(method, path, host, body), deadline)) return std::nullopt;

    const auto reply = receive_all(socket->get(), deadline);
    if (!reply || !fw::unicode::is_valid_utf8(*reply)) return std::nullopt;
    return parse_http_response(*reply);
}

}  // namespace tornavel
