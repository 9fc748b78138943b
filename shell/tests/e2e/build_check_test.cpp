// A backend that already answers on the port: the shell refuses to run beside another edition or
// version, and reuses one of its own build.
#include <ostream>
#include <string>

#include "http_get.hpp"
#include "process_info.hpp"
#include "shell_test.hpp"
#include "support/loopback_server.hpp"
#include "support/wait_until.hpp"

namespace shell_e2e {
namespace {

using test_support::loopback_server;
using test_support::reply_script;

// Both ways of dismissing the conflict dialog must end the shell with status 0.
enum class dismissal { return_key, window_close };

// One conflicting backend: the shell executable to start, the /health body the fake backend gives,
// and the title of the dialog that shell must show.
struct conflict_case {
    const char* name;
    const char* shell;
    std::string health;
    std::string dialog_title;
    dismissal dismiss;
};

// Lets googletest print the case by its name in test names and failure output.
void PrintTo(const conflict_case& c, std::ostream* out) { *out << c.name; }

// A complete HTTP/1.0 response whose Content-Length is the body's size in bytes, so the shell
// reads exactly the body.
reply_script json_reply(const std::string& body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

reply_script html_reply(const std::string& body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

class BuildConflict : public ShellTest, public ::testing::WithParamInterface<conflict_case> {};

// A fake backend on the shell's port answers every request with the case's /health body, which
// names a different edition or an older version.
TEST_P(BuildConflict, ShowsTheDialogThenEndsWithoutWindowOrTouchingTheRunningBackend) {
    const auto& param = GetParam();
    loopback_server backend([&](const std::string&) { return json_reply(param.health); }, port);

    auto shell = start_shell(param.shell);
    auto dialog = wait_for_window(param.dialog_title);
    ASSERT_TRUE(dialog) << "no dialog \"" << param.dialog_title << "\"; stderr: " << shell->stderr_text();
    // A wait of 0 ms checks once, right away, for an overlay window.
    EXPECT_FALSE(test_support::x11_window::wait_for(display(), overlay_title, 0ms))
        << "an overlay window beside the dialog";

    if (param.dismiss == dismissal::return_key)
        ASSERT_TRUE(dialog->press_keys("Return"));
    else
        ASSERT_TRUE(dialog->request_close());

    // Waits up to 5 s for the exit while also watching for an overlay window, which would show the
    // shell started anyway.
    const auto end = wait_for_exit_watching(*shell, overlay_title, 5s);
    ASSERT_TRUE(end.status) << "the shell still runs after the dialog was dismissed";
    EXPECT_TRUE(end.status->exited_with(0)) << describe(*end.status) << "; stderr: " << shell->stderr_text();
    EXPECT_FALSE(end.window_seen) << "an overlay window showed after the dialog";

    // The exact bytes of one request: the shell asked for /health and sent nothing else to the
    // running backend.
    const std::vector<std::string> only_the_health_check{"GET /health HTTP/1.0\r\nHost: 127.0.0.1:" + port_text +
                                                         "\r\nConnection: close\r\n\r\n"};
    EXPECT_EQ(backend.requests(), only_the_health_check);
    // The fake backend must still answer after the shell has gone.
    const auto answer = http_get(port, "/health");
    ASSERT_TRUE(answer) << "the running backend no longer answers";
    EXPECT_NE(answer->find(param.health), std::string::npos);
}

// Each edition meets the other edition and an older build of its own, and each shell is dismissed
// once by Return and once by closing the window.
INSTANTIATE_TEST_SUITE_P(
    EditionsAndVersions, BuildConflict,
    ::testing::Values(
        conflict_case{"ZarnBesideFull", TORNAVEL_SHELL_EXE, R"({"build":{"edition":"full","version":"0.5.4"}})",
                      "Tornavel Zarn can't start", dismissal::return_key},
        conflict_case{"FullBesideZarn", TORNAVEL_SHELL_FULL_EXE, R"({"build":{"edition":"zarn","version":"0.5.4"}})",
                      "Tornavel can't start", dismissal::window_close},
        conflict_case{"ZarnBesideOlderZarn", TORNAVEL_SHELL_EXE, R"({"build":{"edition":"zarn","version":"0.5.3"}})",
                      "Tornavel Zarn can't start", dismissal::window_close},
        conflict_case{"FullBesideOlderFull", TORNAVEL_SHELL_FULL_EXE,
                      R"({"build":{"edition":"full","version":"0.5.3"}})", "Tornavel can't start",
                      dismissal::return_key}));

// A backend of the shell's own edition, given as its /health body.
struct reuse_case {
    const char* name;
    std::string health;
};

void PrintTo(const reuse_case& c, std::ostream* out) { *out << c.name; }

class BackendReuse : public ShellTest, public ::testing::WithParamInterface<reuse_case> {};

TEST_P(BackendReuse, OpensTheWindowOnTheRunningBackendAndLeavesItRunning) {
    const auto& param = GetParam();
    // The page request gets a minimal HTML page so the window can load; every other request gets
    // the case's /health body.
    loopback_server backend(
        [&](const std::string& request) {
            if (request.starts_with("GET /overlay ")) return html_reply("<!DOCTYPE html><html><body></body></html>");
            return json_reply(param.health);
        },
        port);

    // The Zarn shell is started against health bodies that say "zarn" or give no build at all.
    auto shell = start_shell(zarn_shell_exe);
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    // The shell must not start a backend of its own when one of its build already answers.
    EXPECT_FALSE(wait_for_shell_child(*shell, is_development_backend, 0ms)) << "the shell started a backend";
    EXPECT_EQ(shell->stderr_text().find("failed to start backend"), std::string::npos) << shell->stderr_text();
    // Polls the fake backend's request log until the overlay page has been fetched.
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            for (const auto& request : backend.requests())
                if (request.starts_with("GET /overlay ")) return true;
            return false;
        },
        // A web process that starts on a loaded machine may take a while after the window shows.
        30s))
        << "the window did not load the running backend's page";

    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status);
    // The shell must leave a backend it did not start still answering after it exits.
    EXPECT_TRUE(http_get(port, "/health")) << "the reused backend no longer answers";
}

// A matching version, a missing version and a missing "build" member are all expected to lead to
// reuse.
INSTANTIATE_TEST_SUITE_P(SameEdition, BackendReuse,
                         ::testing::Values(reuse_case{"SameVersion",
                                                      R"({"build":{"edition":"zarn","version":"0.5.4"}})"},
                                           reuse_case{"NoVersion", R"({"build":{"edition":"zarn"}})"},
                                           reuse_case{"NoBuild", R"({"status":"ok"})"}));

}  // namespace
}  // namespace shell_e2e
