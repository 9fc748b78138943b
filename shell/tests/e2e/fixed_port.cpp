/*
 * Makes test processes on one machine take turns on a fixed port by holding an exclusive flock on
 * a file under /tmp, one file per port. The lock is polled every 50 ms until a deadline and lasts
 * as long as the object holds the descriptor. can_listen_on separately checks whether the port can
 * be bound and listened on at loopback at this moment.
 */
#include "fixed_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/machine_lock_file.hpp"
#include "support/private_namespaces.hpp"

namespace shell_e2e {

fixed_port_lock::fixed_port_lock(std::uint16_t port, std::chrono::milliseconds timeout) {
    // A network namespace of the test's own has every port to itself.
    if (test_support::in_private_namespaces()) return;
    const std::filesystem::path path = "/tmp/tornavel-tests-port-" + std::to_string(port) + ".lock";
    m_fd = test_support::open_machine_lock_file(path);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // With LOCK_NB, flock fails at once with EWOULDBLOCK while another process holds the lock, so
    // the loop can check the deadline instead of blocking.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Any other error ends the wait at once, as does reaching the deadline.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            throw std::runtime_error("the port lock " + path.string() + " was not had in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

fixed_port_lock::~fixed_port_lock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool can_listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // SO_REUSEADDR lets bind succeed while earlier connections on the port are still winding down,
    // so those do not make the port count as busy.
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

}  // namespace shell_e2e
