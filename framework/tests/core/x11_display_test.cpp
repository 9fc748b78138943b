#include "support/x11_display.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;

bool display_answers(const std::string& name) {
    test_support::child_process probe(test_support::launch_options{.program = "xdpyinfo", .args = {"-display", name}});
    auto status = probe.wait(10s);
    return status && status->exited_with(0);
}

TEST(X11Display, RunsPrivateServersSideBySideAndRemovesTheirSockets) {
    std::filesystem::path socket;
    std::string first_name;
    {
        test_support::x11_display first;
        test_support::x11_display second;
        ASSERT_TRUE(first.name().starts_with(":"));
        EXPECT_NE(first.name(), second.name());
        EXPECT_TRUE(display_answers(first.name()));
        EXPECT_TRUE(display_answers(second.name()));
        socket = "/tmp/.X11-unix/X" + first.name().substr(1);
        EXPECT_TRUE(std::filesystem::exists(socket));
        first_name = first.name();
    }
    // A server killed outright would leave a dead socket file behind. Tests running beside this one
    // may take the display number again at once, so a socket that a live server answers on is fine.
    EXPECT_TRUE(!std::filesystem::exists(socket) || display_answers(first_name));
}

}  // namespace
