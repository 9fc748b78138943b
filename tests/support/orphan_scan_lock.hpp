#pragma once

#include <chrono>

namespace test_support {

// Every shell looks for orphaned backends when it starts and stops the ones it finds, whoever made
// them. Test processes on this machine that run shells take this lock shared for as long as their
// shells run; a test that keeps an orphaned backend on purpose takes it exclusive, so that only its
// own shell or scan meets that backend. A lock on a file at a fixed path (whatever TMPDIR says), so
// that it spans every test process of the machine; it is let go when its holder ends. A test in
// private namespaces (see private_namespaces.hpp) needs none, and the lock then does nothing; so as
// root every suite that reaps (shell_unit_tests too) runs in such namespaces, since a reaper outside
// them lists the processes inside as well and would stop their backends without taking the lock.
// One thread at a time.
class orphan_scan_lock {
public:
    enum class mode { shared, exclusive };

    // Throws std::runtime_error when the lock is not had within `timeout`.
    explicit orphan_scan_lock(mode how, std::chrono::milliseconds timeout = std::chrono::seconds(120));
    ~orphan_scan_lock();
    orphan_scan_lock(const orphan_scan_lock&) = delete;
    orphan_scan_lock& operator=(const orphan_scan_lock&) = delete;

private:
    int m_fd = -1;
};

}  // namespace test_support
