#include "support/x11_display.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include <fw/unique_fd.hpp>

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

// An X client whose connection the server has accepted but whose setup request has not arrived yet
// (a process the scheduler has not run again). Gives the first byte of the server's answer, or
// nothing when the server dropped the connection.
class half_open_client {
public:
    explicit half_open_client(const std::string& display_name)
        : m_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + display_name.substr(1);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_connected = m_socket && ::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&address),
                                            sizeof address) == 0;
    }

    std::optional<unsigned char> finish_setup() {
        if (!m_connected) return std::nullopt;
        // Little-endian, protocol 11.0, no authorisation.
        const std::array<unsigned char, 12> request{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (::send(m_socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return std::nullopt;
        pollfd ready{m_socket.get(), POLLIN, 0};
        if (::poll(&ready, 1, 10'000) != 1) return std::nullopt;
        unsigned char status = 0;
        if (::recv(m_socket.get(), &status, 1, 0) != 1) return std::nullopt;
        return status;
    }

private:
    fw::unique_fd m_socket;
    bool m_connected = false;
};

// Xvfb by default resets when its last set-up client leaves, and a reset drops every client still in
// its connection setup: under load that is an application failing with "cannot open display" while a
// test's X tool polls the same server.
TEST(X11Display, KeepsAClientInItsSetupWhenTheLastOtherClientLeaves) {
    test_support::x11_display display;
    half_open_client late(display.name());
    ASSERT_TRUE(display_answers(display.name()));  // comes and goes, the only set-up client
    // Room for a reset to happen, if the server were to make one.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(late.finish_setup(), std::optional<unsigned char>(1)) << "1 is the X server's 'success'";
}

}  // namespace
