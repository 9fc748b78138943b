#pragma once

#include <chrono>

namespace test_support {

// Writes to standard error which case is still running after `limit`, with every thread's stack
// when gdb is installed: a case that CTest ends at its timeout otherwise leaves nothing to go on.
// Also makes standard output line-buffered, so that what the case printed is not lost with it.
// Call once from main, after testing::InitGoogleTest.
void report_hangs(std::chrono::seconds limit);

}  // namespace test_support
