#include "support/x11_display.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <fw/unique_fd.hpp>

namespace test_support {
namespace {

// Reads the display number Xvfb writes once it accepts connections; EOF means it gave up.
std::string read_display_number(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("Xvfb did not report a display in time");
        pollfd ready{fd, POLLIN, 0};
        int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) throw std::runtime_error("poll on the Xvfb display pipe failed");
        if (rc == 0) continue;
        char buffer[32];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("Xvfb ended before it reported a display");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

x11_display::x11_display() {
    auto [read_end, write_end] = fw::make_pipe();
    if (!read_end) throw std::runtime_error("pipe failed");

    constexpr int display_fd_in_child = 3;
    launch_options options{
        .program = "Xvfb",
        // Without -noreset the server resets whenever its last client leaves (each poll of a test's
        // X tools ends so), and a client still waiting for its connection setup then is dropped.
        .args = {"-displayfd", std::to_string(display_fd_in_child), "-screen", "0", "1280x800x24", "-nolisten",
                 "tcp", "-noreset"},
        .extra_fds = {{display_fd_in_child, write_end.get()}},
    };
    m_server = std::make_unique<child_process>(std::move(options));
    // Only the server may hold the write end, or a dying server would not give EOF.
    write_end.reset();
    try {
        m_name = ":" + read_display_number(read_end.get(), std::chrono::seconds(10));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + "; its stderr: " + m_server->stderr_text());
    }
}

x11_display::~x11_display() {
    // SIGTERM lets Xvfb remove its lock file and socket; the child_process kills it if it lingers.
    m_server->send_signal(SIGTERM);
    m_server->wait(std::chrono::seconds(3));
}

}  // namespace test_support
