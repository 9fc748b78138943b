// Backends left behind by an earlier shell are stopped as the next shell starts, before it looks at
// the port; backends of a live app are left alone.
#include <fstream>
#include <sstream>
#include <string>

#include "http_get.hpp"
#include "packaged_install.hpp"
#include "process_info.hpp"
#include "shell_test.hpp"
#include "standin_backend.hpp"
#include "support/free_port.hpp"
#include "support/wait_until.hpp"
#include "support/file_text.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// A parent for a backend: starts it, waits for it and writes its exit status (as the shell gives
// it: 128 + the signal) to `status_file`. The backend's path is in the script, not among the
// parent's own arguments.
fs::path write_parent(const fs::path& path, const fs::path& backend, const fs::path& status_file) {
    std::ofstream(path) << "#!/bin/sh\n'" << backend.string() << "' &\nwait $!\necho $? > '" << status_file.string()
                        << "'\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class OrphanedBackends : public ShellTest {};

TEST_F(OrphanedBackends, StopsTheBackendOfAServiceManagerBeforeLookingAtThePort) {
    keep_orphans_to_ourselves();
    packaged_install install(sandbox / "install", zarn_shell_exe);

    // An earlier backend, now under a service manager, still on the shell's port: were its build
    // asked for, it would be of another edition.
    const fs::path orphan_path = sandbox / "earlier" / "backend" / "tornavel-backend";
    write_standin_backend(orphan_path);
    const fs::path orphan_report = sandbox / "orphan-report.json";
    const fs::path orphan_requests = sandbox / "orphan-requests.txt";
    const fs::path orphan_status = sandbox / "orphan-status.txt";
    test_support::child_process service_manager(test_support::launch_options{
        .program = write_parent(sandbox / "fake-systemd", orphan_path, orphan_status).string(),
        .env = test_support::environment::current()
                   .set("TORNAVEL_SERVER_PORT", port_text)
                   .set(standin_report_variable, orphan_report.string())
                   .set(standin_requests_variable, orphan_requests.string())
                   .set(standin_health_variable, R"({"build":{"edition":"full","version":"0.5.4"}})"),
    });

    // A backend whose app still runs, on a port of its own.
    const std::uint16_t other_port = test_support::free_port();
    const fs::path other_path = sandbox / "other" / "backend" / "tornavel-backend";
    write_standin_backend(other_path);
    const fs::path other_report = sandbox / "other-report.json";
    test_support::child_process live_app(test_support::launch_options{
        .program = write_parent(sandbox / "live-app", other_path, sandbox / "other-status.txt").string(),
        .env = test_support::environment::current()
                   .set("TORNAVEL_SERVER_PORT", std::to_string(other_port))
                   .set(standin_report_variable, other_report.string()),
    });

    const auto orphan = wait_for_report(orphan_report);
    const auto other = wait_for_report(other_report);
    ASSERT_TRUE(orphan && other) << "the stand-in backends did not start";
    ASSERT_TRUE(test_support::wait_until([&] { return http_get(port, "/ready").has_value(); }, 10s));
    ASSERT_TRUE(test_support::wait_until([&] { return http_get(other_port, "/ready").has_value(); }, 10s));
    fs::remove(orphan_requests);

    const fs::path own_report = sandbox / "own-report.json";
    auto shell_env = shell_environment();
    shell_env.set(standin_report_variable, own_report.string());
    auto shell = start_shell(install.shell(), std::move(shell_env));

    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();
    const auto log = lines_of(shell_log());
    const std::string stopping = "[overlay-shell] stopping orphaned backend pid " + std::to_string(orphan->pid) +
                                 ": its app is gone";
    EXPECT_EQ(std::ranges::count(log, stopping), 1) << shell_log();
    EXPECT_EQ(std::ranges::count_if(log, [](const std::string& line) { return line.contains("stopping orphaned"); }),
              1)
        << shell_log();

    const auto service_manager_end = service_manager.wait(5s);
    EXPECT_TRUE(service_manager_end) << "the orphaned backend still runs";
    EXPECT_EQ(test_support::read_whole_file(orphan_status), "143\n") << "the orphaned backend did not end on SIGTERM";
    EXPECT_FALSE(fs::exists(orphan_requests)) << "the shell asked the orphan: " << test_support::read_whole_file(orphan_requests);

    const auto own = wait_for_report(own_report, 1s);
    ASSERT_TRUE(own) << "the shell started no backend of its own";
    EXPECT_EQ(variable(own->env, "TORNAVEL_PARENT_PID"), std::to_string(shell->pid()));

    EXPECT_TRUE(running(other->pid)) << "the backend of a live app was stopped";
    EXPECT_TRUE(http_get(other_port, "/ready")) << "the backend of a live app no longer answers";

    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status);
}

}  // namespace
}  // namespace shell_e2e
