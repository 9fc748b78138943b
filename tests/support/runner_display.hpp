#pragma once

#include <memory>

#include "support/x11_display.hpp"

namespace test_support {

// Inside private namespaces (see private_namespaces.hpp) the X server that the test runner names in
// DISPLAY cannot be reached: its socket folder is hidden and its abstract socket lives in another
// network namespace. This starts a private server in its place and points DISPLAY at it while the
// object lives; outside such namespaces, or when DISPLAY is not set, it does nothing.
// Main thread, before other threads read the environment.
class runner_display {
public:
    runner_display();
    runner_display(const runner_display&) = delete;
    runner_display& operator=(const runner_display&) = delete;

private:
    std::unique_ptr<x11_display> m_stand_in;
};

}  // namespace test_support
