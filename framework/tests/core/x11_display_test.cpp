#include "support/x11_display.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// The socket file's inode, 0 when there is none.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool display_answers(const std::string& name) {
    test_support::child_process probe(test_support::launch_options{.program = "xdpyinfo", .args = {"-display", name}});
    auto status = probe.wait(10s);
    return status && status->exited_with(0);
}

TEST(X11Display, RunsPrivateServersSideBySideAndRemovesTheirSockets) {
    std::filesystem::path socket;
    ino_t first_socket = 0;
    {
        test_support::x11_display first;
        test_support::x11_display second;
        ASSERT_TRUE(first.name().starts_with(":"));
        EXPECT_NE(first.name(), second.name());
        EXPECT_TRUE(display_answers(first.name()));
        EXPECT_TRUE(display_answers(second.name()));
        socket = "/tmp/.X11-unix/X" + first.name().substr(1);
        EXPECT_TRUE(std::filesystem::exists(socket));
        first_socket = inode_of(socket);
    }
    // A server killed outright would leave its socket file behind. Tests running beside this one
    // may take the display number again at once, so a socket that belongs to a new server is fine.
    EXPECT_NE(inode_of(socket), first_socket);
}

}  // namespace
