// The install step in a running shell: the phases the page hears and a failed install, then a
// whole launch that finds a release, installs it over its own executable without asking, stops the
// backend it started and restarts into the new version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fw/json.hpp>
#include <fw/updater.hpp>

#include "packaged_install.hpp"
#include "process_info.hpp"
#include "support/release_fixture.hpp"
#include "src/main/overlay_window.hpp"
#include "src/main/setup_shell.hpp"
#include "src/updates/update_install.hpp"
#include "support/orphan_scan_lock.hpp"
#include "support/wait_until.hpp"
#include "update_harness.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::wait_until;

using UpdateInstall = UpdateShellTest;

TEST_F(UpdateInstall, AnnouncesEachPhaseAndReportsAnInstallThatFails) {
    publish_release(updater_test::random_bytes(200 * 1024, 11));
    start_backend({.settings = R"({"auto_update": true})"});
    // A folder the install may write to, where a folder stands in the way of the file.
    const fs::path target = sandbox / "occupied" / "tornavel-overlay";
    fs::create_directories(target / "in-the-way");

    const int status = run_shell(
        shell_context(configured_endpoint(), release_pubkey(), port), update_environment(),
        tornavel::open_overlay_window, [&](const fw::app_handle& app) {
            auto builder = app.plugin<fw::updater_plugin>()->builder(app);
            builder.install_target(target).elevation_program(sandbox / "no-pkexec");
            auto updater = builder.build();
            ASSERT_TRUE(updater) << updater.error().message;
            auto found = updater->check();
            ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
            tornavel::install_update(app, **found, true);
            EXPECT_TRUE(wait_until([&] { return page_events().size() >= 3; }, std::chrono::seconds(15)));
        });
    EXPECT_EQ(status, 0);

    const auto log = log_lines();
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "update 9.9.9: downloading (automatically)");
    const std::string failed = "update 9.9.9: installing it failed (";
    ASSERT_TRUE(log[1].starts_with(failed) && log[1].ends_with(")")) << log[1];
    const std::string detail = log[1].substr(std::string("update 9.9.9: ").size());
    EXPECT_EQ(page_events(),
              (std::vector<std::string>{
                  R"({"message":null,"phase":"downloading","version":"9.9.9"})",
                  R"({"message":null,"phase":"installing","version":"9.9.9"})",
                  R"({"message":)" + fw::json(detail).dump() + R"(,"phase":"failed","version":"9.9.9"})"}));
    EXPECT_TRUE(fs::is_directory(target / "in-the-way"));
}

// An older release, correctly signed, offered again under a newer version: refused before its
// bytes are fetched, so an automatic update cannot replace the shell with it and restart for ever.
TEST_F(UpdateInstall, AReplayedOlderReleaseIsRefusedBeforeItsDownload) {
    publish_release(updater_test::random_bytes(50 * 1024, 12), {.signed_version = "0.5.3"});
    start_backend({.settings = R"({"auto_update": true})"});
    const fs::path target = sandbox / "app" / "tornavel-overlay";
    const std::vector<std::uint8_t> old_bytes = updater_test::random_bytes(4 * 1024, 13);
    updater_test::write_file(target, old_bytes);

    const int status = run_shell(
        shell_context(configured_endpoint(), release_pubkey(), port), update_environment(),
        tornavel::open_overlay_window, [&](const fw::app_handle& app) {
            auto builder = app.plugin<fw::updater_plugin>()->builder(app);
            builder.install_target(target);
            auto updater = builder.build();
            ASSERT_TRUE(updater) << updater.error().message;
            auto found = updater->check();
            ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
            tornavel::install_update(app, **found, true);
            EXPECT_TRUE(wait_until([&] { return page_events().size() >= 2; }, std::chrono::seconds(15)));
        });
    EXPECT_EQ(status, 0);

    const std::string detail = "the download failed (the signed release is 0.5.3, the manifest offers 9.9.9)";
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"update 9.9.9: downloading (automatically)",
                                                     "update 9.9.9: " + detail}));
    EXPECT_EQ(page_events(),
              (std::vector<std::string>{
                  R"({"message":null,"phase":"downloading","version":"9.9.9"})",
                  R"({"message":)" + fw::json(detail).dump() + R"(,"phase":"failed","version":"9.9.9"})"}));
    const auto requests = release_requests();
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "/tornavel-9.9.9.bin"), requests.end());
    EXPECT_EQ(updater_test::read_bytes(target), old_bytes);
}

// A package that drips in ends at the download's deadline with the failure report (an automatic
// update: the log line and the "failed" event, no dialog), the old executable as it was.
TEST_F(UpdateInstall, APackageThatDripsInEndsAtTheDeadlineWithTheFailureReport) {
    publish_release(updater_test::random_bytes(100 * 1024, 14), {.route = "/drip/"});
    start_backend({});
    const fs::path target = sandbox / "app" / "tornavel-overlay";
    const std::vector<std::uint8_t> old_bytes = updater_test::random_bytes(4 * 1024, 15);
    updater_test::write_file(target, old_bytes);

    const int status = run_shell(
        shell_context(configured_endpoint(), release_pubkey(), port), update_environment(),
        tornavel::open_overlay_window, [&](const fw::app_handle& app) {
            auto builder = app.plugin<fw::updater_plugin>()->builder(app);
            builder.install_target(target).package_deadline(std::chrono::seconds(3));
            auto updater = builder.build();
            ASSERT_TRUE(updater) << updater.error().message;
            auto found = updater->check();
            ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
            const auto started = std::chrono::steady_clock::now();
            tornavel::install_update(app, **found, true);
            // The server would need over 500 s; generous room for a loaded machine.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
            EXPECT_TRUE(wait_until([&] { return page_events().size() >= 2; }, std::chrono::seconds(15)));
        });
    EXPECT_EQ(status, 0);

    const auto log = log_lines();
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1], "update 9.9.9: the download failed (could not fetch " +
                          updater_test::release_server::shared().origin() +
                          "/drip/tornavel-9.9.9.bin: it did not end within 3 s)");
    const auto events = page_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].find(R"("phase":"failed")") != std::string::npos) << events[1];
    EXPECT_EQ(updater_test::read_bytes(target), old_bytes);
}

// The new version: it reports how it was started, whether the old backend still listens, and the
// children it took over from the old one (a process ended but not reaped would be among them).
constexpr const char* new_version = R"py(#!/usr/bin/python3
import json, os, socket, sys
children = []
for entry in os.listdir("/proc"):
    try:
        with open(f"/proc/{entry}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        continue
    if int(fields[1]) == os.getpid():
        children.append(int(entry))
probe = socket.socket()
probe.settimeout(1)
try:
    probe.connect(("127.0.0.1", int(os.environ["TORNAVEL_OVERLAY_PORT"])))
    backend_up = True
except OSError:
    backend_up = False
with open(os.environ["UPDATE_TEST_RESTARTED"], "w") as out:
    json.dump({"argv": sys.argv, "backend_up": backend_up, "children": children}, out)
)py";

constexpr const char* child_case = "UpdateRestartChild.RunsTheShellUntilItRestarts";

// The shell of the case below: it runs as that case's child, from a copy of this executable.
TEST(UpdateRestartChild, RunsTheShellUntilItRestarts) {
    const char* endpoint = std::getenv("UPDATE_TEST_ENDPOINT");
    if (!endpoint) GTEST_SKIP() << "runs as the child of UpdateInstall.ALaunchInstallsWithoutAskingAndRestartsIntoTheNewVersion";
    const auto context = shell_context(endpoint, std::getenv("UPDATE_TEST_PUBKEY"),
                                       static_cast<std::uint16_t>(std::stoi(std::getenv("TORNAVEL_OVERLAY_PORT"))));
    auto status = shell_app_builder().setup(tornavel::setup_shell).run(context);
    ADD_FAILURE() << "the shell ended instead of restarting: " << (status ? std::to_string(*status) : status.error().message);
}

TEST_F(UpdateInstall, ALaunchInstallsWithoutAskingAndRestartsIntoTheNewVersion) {
    const packaged_install install(sandbox / "install", "/proc/self/exe");
    write_update_backend(install.backend());
    const std::string new_text = new_version;
    const std::vector<std::uint8_t> package(new_text.begin(), new_text.end());
    publish_release(package);
    const fs::path restarted = sandbox / "restarted.json";

    auto env = update_environment();
    configure_update_backend(env, {.settings = R"({"auto_update": true})"}, backend_files);
    env.set("UPDATE_TEST_ENDPOINT", configured_endpoint())
        .set("UPDATE_TEST_PUBKEY", release_pubkey())
        .set("UPDATE_TEST_RESTARTED", restarted.string());
    test_support::orphan_scan_lock scan_lock(test_support::orphan_scan_lock::mode::shared);
    test_support::child_process shell({.program = install.shell().string(),
                                       .args = {std::string("--gtest_filter=") + child_case},
                                       .env = std::move(env),
                                       .working_dir = sandbox.path()});
    const auto status = shell.wait(std::chrono::seconds(90));
    ASSERT_TRUE(status) << "still running\n" << shell.stdout_text() << shell.stderr_text();
    EXPECT_TRUE(status->exited_with(0)) << describe(*status) << "\n" << shell.stdout_text() << shell.stderr_text();

    // The new version ran in place of the old one, with the same arguments, after the backend was gone.
    ASSERT_TRUE(fs::exists(restarted)) << shell.stdout_text() << shell.stderr_text();
    const auto report = fw::json::parse(std::ifstream(restarted));
    EXPECT_EQ(report["argv"], fw::json::array({install.shell().string(), std::string("--gtest_filter=") + child_case}));
    EXPECT_EQ(report["backend_up"], false);
    EXPECT_EQ(updater_test::read_bytes(install.shell()), package);

    EXPECT_EQ(log_lines(), (std::vector<std::string>{"update 9.9.9: downloading (automatically)",
                                                     "update 9.9.9: installed, restarting"}));
    std::ifstream pid_text(backend_files.pid);
    pid_t backend_pid = -1;
    pid_text >> backend_pid;
    ASSERT_GT(backend_pid, 0);
    EXPECT_FALSE(running(backend_pid));
    // The backend and the web view's helpers were ended and reaped before the restart: the new
    // image took over no child, not even a zombie.
    EXPECT_EQ(report["children"], fw::json::array()) << "backend pid " << backend_pid;

    bool read_settings = false;
    for (const auto& request : backend_requests()) {
        EXPECT_FALSE(request.method == "POST" && request.path == "/api/settings");
        read_settings = read_settings || (request.method == "GET" && request.path == "/api/settings");
    }
    EXPECT_TRUE(read_settings);
}

}  // namespace
}  // namespace shell_e2e
