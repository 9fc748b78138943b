#pragma once

#include <memory>
#include <string>

#include "support/child_process.hpp"
#include "support/x11_window.hpp"

namespace test_support {

// A private Xvfb server (1280x800, 24 bits, no TCP) on a display number it picks itself; stopped with
// the object. End-to-end tests may use this or the DISPLAY the test runner provides.
// One thread at a time.
class x11_display {
public:
    // Throws when the server does not come up within a few seconds.
    x11_display();
    ~x11_display();
    x11_display(const x11_display&) = delete;
    x11_display& operator=(const x11_display&) = delete;

    // The DISPLAY value, ":<number>".
    const std::string& name() const { return m_name; }

private:
    std::unique_ptr<child_process> m_server;
    std::string m_name;
};

}  // namespace test_support
