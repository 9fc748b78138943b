/*
 * Takes a shared or exclusive flock on one fixed machine-wide file and holds it through the open
 * descriptor until destruction, when closing the descriptor lets it go. Inside private namespaces
 * it takes nothing and m_fd stays -1, so the destructor closes nothing.
 */
#include "support/orphan_scan_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/machine_lock_file.hpp"
#include "support/private_namespaces.hpp"

namespace test_support {

orphan_scan_lock::orphan_scan_lock(mode how, std::chrono::milliseconds timeout) {
    // Alone in its namespaces, a test's shells meet no one else's backends.
    if (in_private_namespaces()) return;
    const std::filesystem::path path = "/tmp/tornavel-tests-orphan-scan.lock";
    m_fd = open_machine_lock_file(path);
    const int operation = (how == mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Non-blocking attempts every 50 ms let the deadline be checked; EINTR and EWOULDBLOCK are
    // retried, while any other error or a passed deadline closes the descriptor and throws.
    while (::flock(m_fd, operation) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            throw std::runtime_error("the orphan scan lock " + path.string() + " was not had in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

orphan_scan_lock::~orphan_scan_lock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace test_support
