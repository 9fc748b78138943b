// Unit tests of the shell. Some of them reap orphan-looking backends as every shell does, which
// from the machine's own process list would take the backends of tests in private namespaces for
// orphans too (their parents may look like service managers); so as root the whole suite runs in
// namespaces of its own (see test_support::enter_private_namespaces) and reaps only its own.
#include <gtest/gtest.h>

#include "support/private_namespaces.hpp"

int main(int argc, char** argv) {
    test_support::enter_private_namespaces(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
