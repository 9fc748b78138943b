// Progress on the desktop launcher through libunity, seen on the session bus as a launcher would see it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"
#include "support/child_process.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;

// libunity says nothing unless a launcher owns this name.
const char* fake_launcher =
    "import dbus, time\n"
    "bus = dbus.SessionBus()\n"
    "bus.request_name('com.canonical.Unity')\n"
    "print('owned', flush=True)\n"
    "time.sleep(600)\n";

struct launcher_update {
    std::string key;
    std::string value;
};

// The progress keys of the Update signals for `app_uri`, in order, from dbus-monitor's report (other
// tests on the same bus may be sending theirs).
std::vector<launcher_update> progress_updates(const std::string& report, const std::string& app_uri) {
    std::vector<launcher_update> out;
    static const std::regex entry(R"re(string "(progress(?:-visible)?)"\s+variant\s+(?:double|boolean)\s+(\S+))re");
    const std::string marker = "signal time=";
    for (auto start = report.find(marker); start != std::string::npos;) {
        const auto next = report.find(marker, start + marker.size());
        const std::string block = report.substr(start, next == std::string::npos ? std::string::npos : next - start);
        start = next;
        if (block.find("member=Update") == std::string::npos ||
            block.find("string \"" + app_uri + "\"") == std::string::npos)
            continue;
        for (auto it = std::sregex_iterator(block.begin(), block.end(), entry); it != std::sregex_iterator(); ++it)
            out.push_back({(*it)[1], (*it)[2]});
    }
    return out;
}

// Builds a window, then walks the progress through its states from a worker, with pauses long
// enough for libunity to send each change on its own. Gives run()'s status.
int run_progress_walk(fw::app_context context, const std::function<void(const fw::window&)>& after_close = {}) {
    std::thread worker;
    std::optional<gui::watchdog> timeout_guard;
    auto status =
        fw::app_builder()
            .setup([&](const fw::app_handle& app) -> fw::result<void> {
                timeout_guard.emplace(app);
                auto w = fw::window::build(app, {.label = "overlay", .title = "Progress"});
                if (!w) return std::unexpected(w.error());
                worker = std::thread([&, app, w = *w] {
                    const auto pause = 400ms;
                    w.set_progress_bar(fw::progress_status::normal, 25);
                    std::this_thread::sleep_for(pause);
                    w.set_progress_bar(fw::progress_status::normal, 50);
                    std::this_thread::sleep_for(pause);
                    w.set_progress_bar(fw::progress_status::indeterminate, std::nullopt);
                    std::this_thread::sleep_for(pause);
                    w.set_progress_bar(fw::progress_status::none, std::nullopt);
                    std::this_thread::sleep_for(pause);
                    if (after_close) {
                        w.close();
                        test_support::wait_until([&] { return !w.alive(); }, 10s);
                        after_close(w);
                    } else {
                        app.exit(0);
                    }
                });
                return {};
            })
            .run(std::move(context));
    if (worker.joinable()) worker.join();
    EXPECT_TRUE(status.has_value()) << status.error().message;
    return status.value_or(-1);
}

bool have_session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(LauncherProgress, ReachesTheLauncherEntryOfTheProductsDesktopFile) {
    if (!have_session_bus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    gui::isolated_session session;
    test_support::child_process launcher({.program = "/usr/bin/python3", .args = {"-c", fake_launcher}});
    ASSERT_TRUE(launcher.wait_for_stdout("owned", 10s)) << launcher.stderr_text();
    test_support::child_process monitor(
        {.program = "dbus-monitor", .args = {"--session", "type=signal,interface=com.canonical.Unity.LauncherEntry"}});
    // The monitor reports its own connection first; after that it is listening.
    ASSERT_TRUE(monitor.wait_for_stdout("NameLost", 10s)) << monitor.stdout_text() << monitor.stderr_text();

    auto context = gui::harness_context();
    context.config.product_name = "Launcher Test " + std::to_string(::getpid());
    const std::string app_uri = "application://" + context.config.product_name + ".desktop";
    EXPECT_EQ(run_progress_walk(std::move(context)), 0);

    ASSERT_TRUE(test_support::wait_until(
        [&] {
            auto updates = progress_updates(monitor.stdout_text(), app_uri);
            return !updates.empty() && updates.back().key == "progress-visible" && updates.back().value == "false";
        },
        5s))
        << monitor.stdout_text();
    const std::string report = monitor.stdout_text();

    // libunity repeats values (its first signal is a full snapshot, and a change may follow it again),
    // so only the changes count.
    std::vector<std::string> shares, visibility;
    for (const auto& u : progress_updates(report, app_uri)) {
        auto& values = u.key == "progress" ? shares : visibility;
        if (values.empty() || values.back() != u.value) values.push_back(u.value);
    }
    std::erase(shares, "0");
    EXPECT_EQ(shares, (std::vector<std::string>{"0.25", "0.5"})) << report;
    ASSERT_FALSE(visibility.empty());
    EXPECT_EQ(visibility.front(), "true") << report;
    EXPECT_EQ(visibility.back(), "false") << report;
}

TEST(LauncherProgress, WithoutALauncherOrAWindowNothingBreaks) {
    gui::isolated_session session;
    bool checked = false;
    EXPECT_EQ(run_progress_walk(gui::harness_context(), [&](const fw::window& gone) {
                  EXPECT_FALSE(gone.alive());
                  gone.set_progress_bar(fw::progress_status::normal, 80);
                  gone.set_progress_bar(fw::progress_status::none, std::nullopt);
                  checked = true;
              }),
              0);
    EXPECT_TRUE(checked);
}

}  // namespace
