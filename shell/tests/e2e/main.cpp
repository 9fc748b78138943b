// End-to-end tests of the built shell: CTest runs every case in a process of its own, and nothing
// touches a display before a case starts, so listing the cases needs none. As root each case runs
// in namespaces of its own (see test_support::enter_private_namespaces): every shell reaps
// orphan-looking backends machine-wide, and the product's fixed ports are the same for every case.
#include <gtest/gtest.h>

#include "support/hang_report.hpp"
#include "support/private_namespaces.hpp"
#include "support/runner_display.hpp"

int main(int argc, char** argv) {
    test_support::enter_private_namespaces(argc, argv);
    const test_support::runner_display display;
    testing::InitGoogleTest(&argc, argv);
    // CTest ends a case at 120 s.
    test_support::report_hangs(std::chrono::seconds(90));
    return RUN_ALL_TESTS();
}
