// A port that the shell's command policy names and that tests therefore cannot pick freely: cases on
// it take turns across every test process of this machine.
// One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>

namespace shell_e2e {

// An exclusive lock on a file at a fixed path, one file per port: it spans every test process of the
// machine and is let go when its holder ends. Nothing to lock in private namespaces.
class fixed_port_lock {
public:
    // Throws std::runtime_error when the lock is not had within `timeout`.
    explicit fixed_port_lock(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(120));
    ~fixed_port_lock();
    fixed_port_lock(const fixed_port_lock&) = delete;
    fixed_port_lock& operator=(const fixed_port_lock&) = delete;

private:
    int m_fd = -1;
};

// Whether a server could listen on 127.0.0.1 at `port` right now, as the loopback servers and the
// stand-in backend do (connections still winding down on it do not count).
bool can_listen_on(std::uint16_t port);

}  // namespace shell_e2e
