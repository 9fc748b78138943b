/*
 * Moves, signals and reaps the one child a BackendChild owns. A pid of -1 marks a handle that was
 * moved from or already reaped, and then kill and wait do nothing.
 */
#include "src/sidecar/backend_child.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace tornavel {

BackendChild::BackendChild(BackendChild&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

BackendChild& BackendChild::operator=(BackendChild&& other) noexcept {
    m_pid = std::exchange(other.m_pid, -1);
    return *this;
}

void BackendChild::kill() const {
    // A pid of 0 or below would signal whole process groups.
    if (m_pid > 0) ::kill(m_pid, SIGKILL);
}

void BackendChild::wait() {
    if (m_pid <= 0) return;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error ends the wait.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

}  // namespace tornavel
