/*
 * Inside private namespaces, and only when DISPLAY is set, starts a private X server and points
 * DISPLAY at it.
 */
#include "support/runner_display.hpp"

#include <cstdlib>

#include "support/private_namespaces.hpp"

namespace test_support {

runner_display::runner_display() {
    if (!in_private_namespaces() || !std::getenv("DISPLAY")) return;
    m_stand_in = std::make_unique<x11_display>();
    ::setenv("DISPLAY", m_stand_in->name().c_str(), 1);
}

}  // namespace test_support
