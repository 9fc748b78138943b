/*
 * Sends one HTTP/1.0 GET to a loopback port and collects everything the server sends until it
 * closes the connection. socket_fd owns the descriptor and closes it on every return path. Each
 * send or receive call gives up after three seconds, and the whole read after five.
 */
#include "http_get.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace shell_e2e {
namespace {

class socket_fd {
public:
    // A failed socket() leaves m_fd negative; http_get checks get() before using it.
    socket_fd() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~socket_fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    socket_fd(const socket_fd&) = delete;
    socket_fd& operator=(const socket_fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::optional<std::string> http_get(std::uint16_t port, const std::string& path) {
    socket_fd fd;
    if (fd.get() < 0) return std::nullopt;
    // Without these limits a silent server would block send or recv without end. With them, a
    // stalled call returns an error after 3 s, and the loop treats that as no answer.
    timeval limit{3, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;

    // HTTP/1.0 with no keep-alive means the server closes the connection after its reply, and that
    // close is how the end of the reply is detected.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A short send counts as failure and is
    // not retried.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;

    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // A call interrupted by a signal is simply made again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return reply;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    // If the connection is still open at the deadline, the result is nothing, even when part of a
    // reply has arrived.
    return std::nullopt;
}

}  // namespace shell_e2e
