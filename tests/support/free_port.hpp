#pragma once

#include <cstdint>

namespace test_support {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t free_port();

}  // namespace test_support
