#pragma once

// The backend process this shell started. Any thread, one at a time (Sidecar's mutex guards it).

#include <sys/types.h>

namespace tornavel {

// Owns the right to signal and reap one child by its pid, which stays this process's own until
// it is reaped. Dropping the handle neither signals nor waits: an unreaped child stays a zombie
// until the shell ends.
class BackendChild {
public:
    explicit BackendChild(pid_t pid) : m_pid(pid) {}
    BackendChild(BackendChild&& other) noexcept;
    BackendChild& operator=(BackendChild&& other) noexcept;
    BackendChild(const BackendChild&) = delete;
    BackendChild& operator=(const BackendChild&) = delete;
    ~BackendChild() = default;

    pid_t pid() const { return m_pid; }

    // SIGKILL; a child that is already gone is no error worth reporting.
    void kill() const;

    // Blocks until the child has ended and reaps it; the exit status and any error are dropped.
    // The handle is spent afterwards: its pid may already belong to another process.
    void wait();

private:
    pid_t m_pid;
};

}  // namespace tornavel
