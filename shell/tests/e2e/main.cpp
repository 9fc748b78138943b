// End-to-end tests of the built shell: CTest runs every case in a process of its own, and nothing
// touches a display before a case starts, so listing the cases needs none.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
