// GUI tests: CTest runs every case in a process of its own, and GTK starts only inside a case, so
// listing the cases needs no display. As root each case runs in namespaces of its own (see
// test_support::enter_private_namespaces), with X servers that nothing else on the machine meets.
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
    // Death tests re-run the binary for the one case instead of forking a process that holds GTK.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
