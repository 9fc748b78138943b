// in_private_namespaces <program> [args...]: runs the program as test_support::enter_private_namespaces
// puts a test (as root: own processes, network and X folders; otherwise as it is).
#include <unistd.h>

#include <cstdio>

#include "support/private_namespaces.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [args...]\n", argv[0]);
        return 2;
    }
    test_support::enter_private_namespaces(argc, argv);
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
