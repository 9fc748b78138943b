// GUI tests: CTest runs every case in a process of its own, and GTK starts only inside a case, so
// listing the cases needs no display.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary for the one case instead of forking a process that holds GTK.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
