// A packaged installation: the shell starts the backend beside it, goes on when that start fails,
// and ends with status 101 on a port text that gives no overlay address.
#include <algorithm>
#include <csignal>
#include <string>

#include "packaged_install.hpp"
#include "process_info.hpp"
#include "shell_test.hpp"
#include "standin_backend.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// Only whole lines match, so a message that is just part of a longer line does not count.
bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::ranges::find(lines, line) != lines.end();
}

// The members after the base class can use sandbox because ShellTest is built first, so each case
// gets a fresh install in its own sandbox.
class PackagedLaunch : public ShellTest {
protected:
    test_support::environment environment_with_report() {
        auto env = shell_environment();
        env.set(standin_report_variable, report_path.string());
        return env;
    }

    packaged_install install{sandbox / "install", zarn_shell_exe};
    fs::path report_path = sandbox / "backend-report.json";
};

TEST_F(PackagedLaunch, StartsTheBackendBesideItAndKillsItWithTheWindow) {
    // Values left over from elsewhere give way to the shell's own.
    auto env = environment_with_report();
    env.set("TORNAVEL_SERVER_PORT", "1").set("TORNAVEL_PARENT_PID", "1").set("TORNAVEL_RESOURCE_DIR", "/nowhere");
    auto shell = start_shell(install.shell(), std::move(env));

    const auto report = wait_for_report(report_path);
    ASSERT_TRUE(report) << "the packaged backend did not start; stderr: " << shell->stderr_text();
    EXPECT_EQ(report->argv0, install.backend().string());
    EXPECT_EQ(report->cwd, install.backend().parent_path());
    EXPECT_EQ(variable(report->env, "TORNAVEL_SERVER_PORT"), port_text);
    EXPECT_EQ(variable(report->env, "TORNAVEL_PARENT_PID"), std::to_string(shell->pid()));
    // The shell points the backend at "weights" under the canonical resource folder, not at the
    // "/nowhere" set above.
    EXPECT_EQ(variable(report->env, "TORNAVEL_RESOURCE_DIR"), (install.resource_dir() / "weights").string());
    EXPECT_EQ(variable(report->env, "HOME"), home().string());
    // children_of looks at direct parents only, so this fails if the backend was started through a
    // process in between.
    const auto children = children_of(shell->pid());
    EXPECT_NE(std::ranges::find(children, report->pid), children.end()) << "the backend is no child of the shell";

    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();
    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status);
    // Once the shell has ended, the backend is a child of this process because the fixture made it
    // the subreaper; it must have ended by SIGKILL, not by exiting or by any other signal.
    const auto backend_end = wait_for_child(report->pid, 5s);
    ASSERT_TRUE(backend_end) << "the backend outlived its shell";
    EXPECT_TRUE(backend_end->killed_by(SIGKILL)) << describe(*backend_end);
}

TEST_F(PackagedLaunch, ABackendThatCannotStartIsReportedAndTheWindowOpensAfterTheWait) {
    install.make_backend_unrunnable();
    const auto started = std::chrono::steady_clock::now();
    auto shell = start_shell(install.shell(), environment_with_report());

    // This timeout is above the default 30 s, which leaves room after the roughly ten seconds of
    // failed probes.
    auto window = wait_for_window(overlay_title, 40s);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();
    // Fifty failing probes with a pause of 200 ms after each come first.
    EXPECT_GE(waited, 9500ms);
    // 50 × 200 ms = 10 000 ms, and the bound above is 500 ms below that. The message reaches
    // stderr bare and the log with the "[overlay-shell] " prefix.
    EXPECT_TRUE(has_line(shell->stderr_text(), "failed to start backend: Permission denied")) << shell->stderr_text();
    EXPECT_TRUE(has_line(shell_log(), "[overlay-shell] failed to start backend: Permission denied")) << shell_log();
    EXPECT_FALSE(fs::exists(report_path)) << "the backend ran after all";

    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status);
}

TEST_F(PackagedLaunch, APortTextThatGivesNoAddressEndsTheShellWith101AndLeavesItsBackend) {
    auto env = environment_with_report();
    env.set("TORNAVEL_OVERLAY_PORT", "84a0");
    auto shell = start_shell(install.shell(), std::move(env));

    const auto report = wait_for_report(report_path);
    ASSERT_TRUE(report) << "no backend was started; stderr: " << shell->stderr_text();
    // The text reaches the backend unchanged; only building the overlay address from it fails.
    EXPECT_EQ(variable(report->env, "TORNAVEL_SERVER_PORT"), "84a0");

    // Watches instead of waiting for a window, since none is expected; a window seen at any point
    // before the exit fails the check below.
    const auto end = wait_for_exit_watching(*shell, overlay_title, 40s);
    ASSERT_TRUE(end.status) << "the shell still runs";
    EXPECT_TRUE(end.status->exited_with(101)) << describe(*end.status) << "; stderr: " << shell->stderr_text();
    EXPECT_FALSE(end.window_seen);
    // stderr names the overlay address formed from the raw port text.
    EXPECT_NE(shell->stderr_text().find("http://127.0.0.1:84a0/overlay"), std::string::npos) << shell->stderr_text();
    // A setup failure stops nothing that the shell started.
    EXPECT_TRUE(running(report->pid)) << "the backend did not outlive the failed setup";
}

}  // namespace
}  // namespace shell_e2e
