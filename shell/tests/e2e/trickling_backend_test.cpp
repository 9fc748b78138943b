// A backend that keeps a reply trickling in, one byte well inside every read time-out, for minutes:
// each exchange with it ends at its deadline all the same, so the start-up and the update task go on
// as they do for a backend that gives no reply.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "support/release_fixture.hpp"
#include "shell_test.hpp"
#include "support/loopback_server.hpp"
#include "support/wait_until.hpp"
#include "update_harness.hpp"

namespace shell_e2e {
namespace {

using test_support::loopback_server;
using test_support::reply_script;
using test_support::wait_until;

// Far longer than any wait below: 300 ms a byte, a padding header of 500 bytes.
reply_script trickled(std::string_view body) {
    const std::string raw = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-Padding: " +
                            std::string(500, 'x') + "\r\n\r\n" + std::string(body);
    reply_script script;
    for (const char byte : raw) script.pieces.emplace_back(1, byte);
    script.pause_between = 300ms;
    return script;
}

reply_script answer(std::string_view type, std::string_view body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: " + std::string(type) +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
}

constexpr std::string_view page = "<!DOCTYPE html><html><body></body></html>";

std::vector<std::string> requests_for(const loopback_server& server, std::string_view request_line) {
    std::vector<std::string> found;
    for (const auto& request : server.requests())
        if (request.starts_with(request_line)) found.push_back(request);
    return found;
}

using TricklingBackend = ShellTest;

TEST_F(TricklingBackend, HealthThatNeverEndsStillLetsTheWindowOpen) {
    // Were it ever read to its end, this build would stop the start-up with the conflict dialog.
    loopback_server backend(
        [](const std::string& request) {
            if (request.starts_with("GET /health ")) return trickled(R"({"build":{"edition":"full","version":"0.5.4"}})");
            if (request.starts_with("GET /overlay ")) return answer("text/html", page);
            return test_support::http_reply(404);
        },
        port);

    auto shell = start_shell(zarn_shell_exe);
    // The exchange's deadline, then no probe pause: the port is open.
    auto window = wait_for_window(overlay_title, 30s);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();
    EXPECT_FALSE(test_support::x11_window::wait_for(display(), "Tornavel Zarn can't start", 0ms));
    EXPECT_TRUE(wait_until([&] { return !requests_for(backend, "GET /overlay ").empty(); }, 10s))
        << "the window did not load the backend's page";
    EXPECT_EQ(requests_for(backend, "GET /health ").size(), 1u);

    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status);
}

using TricklingSettings = UpdateShellTest;

TEST_F(TricklingSettings, ASettingsReadThatNeverEndsIsGivenUpAndTheNextTryCounts) {
    publish_release(updater_test::random_bytes(64 * 1024, 11), {.tampered = true});
    std::atomic<int> settings_reads = 0;
    loopback_server backend(
        [&](const std::string& request) {
            if (request.starts_with("GET /api/settings ")) {
                if (settings_reads++ == 0) return trickled(R"({"auto_update": false})");
                return answer("application/json", R"({"auto_update": true})");
            }
            if (request.starts_with("GET /overlay ")) return answer("text/html", page);
            return test_support::http_reply(404);
        },
        port);

    const std::vector<std::string> expected_log{"update 9.9.9: downloading (automatically)",
                                                "update 9.9.9: the download failed (signature verification failed: "};
    const int status = run_shell(update_environment(), [&](const fw::app_handle&) {
        EXPECT_TRUE(wait_until([&] { return log_lines().size() >= expected_log.size(); }, 60s))
            << "the update task is still waiting for the settings";
    });
    EXPECT_EQ(status, 0);

    const auto log = log_lines();
    ASSERT_EQ(log.size(), expected_log.size()) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], expected_log[0]);
    EXPECT_TRUE(log[1].starts_with(expected_log[1])) << log[1];
    EXPECT_EQ(requests_for(backend, "GET /api/settings ").size(), 2u);
}

}  // namespace
}  // namespace shell_e2e
