// An application that is built but not running, as tools and tests hold it: its context, paths and
// state, which exit it was asked for, and the command line a restart would repeat.
#include "core/app_model.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fw/app.hpp"
#include "fw/spawn.hpp"
#include "fw/unique_fd.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct counter {
    int value = 0;
};

fw::app_context product_context() {
    fw::app_context context;
    context.config.product_name = "Model Product";
    context.config.identifier = "com.example.model";
    return context;
}

TEST(DetachedApp, HasContextAndPathsButNoStateOrPlugins) {
    const auto app = fw::detached_app(product_context(), "/opt/product/bin/product");
    EXPECT_EQ(app.context().config.identifier, "com.example.model");
    EXPECT_EQ(app.path().executable(), "/opt/product/bin/product");
    EXPECT_EQ(app.state<counter>(), nullptr);
    EXPECT_EQ(app.plugin<fw::plugin>(), nullptr);
    EXPECT_EQ(app.internal()->toolkit, nullptr);

    // Without a path given, the paths follow the running executable.
    EXPECT_EQ(fw::detached_app(product_context()).path().executable(), fs::read_symlink("/proc/self/exe"));
}

TEST(DetachedApp, TheFirstExitAskedForWinsAndEveryCopySeesIt) {
    const auto app = fw::detached_app(product_context());
    EXPECT_EQ(app.exit_requested(), std::nullopt);
    EXPECT_FALSE(app.internal()->quit.load());
    app.exit(3);
    fw::app_handle(app).exit(4);
    EXPECT_EQ(app.exit_requested(), 3);
    EXPECT_EQ(fw::app_handle(app.internal()).exit_requested(), 3);
    EXPECT_TRUE(app.internal()->quit.load());
}

TEST(DetachedApp, OfExitsAskedForAtOnceExactlyOneCounts) {
    const auto app = fw::detached_app(product_context());
    std::vector<std::thread> askers;
    for (int code = 1; code <= 8; ++code)
        askers.emplace_back([app, code] {
            for (int round = 0; round < 200; ++round) app.exit(code);
        });
    for (auto& t : askers) t.join();
    const auto chosen = app.exit_requested();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_GE(*chosen, 1);
    EXPECT_LE(*chosen, 8);
    app.exit(99);
    EXPECT_EQ(app.exit_requested(), chosen);
}

// A running loop is woken up for every exit, the first or not: it checks `quit` only once awake.
TEST(AppModel, AnExitWakesTheLoopOnlyWhileItRuns) {
    fw::detail::app_model model(product_context(), "/opt/product/bin/product", {});
    int wakes = 0;
    model.wake_loop = [&] { ++wakes; };
    fw::detail::request_exit(model, 1);
    EXPECT_EQ(wakes, 0);
    model.running.store(true);
    fw::detail::request_exit(model, 2);
    fw::detail::request_exit(model, 3);
    EXPECT_EQ(wakes, 2);
    std::lock_guard guard(model.lock);
    EXPECT_EQ(model.exit_code, 1);
}

constexpr const char* report_variable = "FW_RUNNING_ARGUMENTS_REPORT";

// Runs in the copy of this program that KeepsEveryArgumentApart starts: each argument it was given,
// ended by a NUL, as restart() would hand them on.
TEST(RunningArguments, ReportFromAChild) {
    const char* report = std::getenv(report_variable);
    if (!report) GTEST_SKIP() << "runs only in the child that KeepsEveryArgumentApart starts";
    std::ofstream out(report, std::ios::binary);
    for (const auto& argument : fw::detail::running_arguments()) out << argument << '\0';
}

TEST(RunningArguments, KeepsEveryArgumentApart) {
    test_support::temp_dir folder;
    const fs::path report = folder / "report";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::vector<std::string> args = {"--gtest_filter=RunningArguments.ReportFromAChild", "", "two words",
                                           "tab\there", ""};

    const fw::unique_fd quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const auto pid = fw::spawn(
        {.program = self, .args = args, .env = {{report_variable, report.string()}}, .streams = {-1, quiet.get(), -1}});
    ASSERT_TRUE(pid) << pid.error().message();
    const auto status = fw::wait_for_child(*pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    std::string expected = self.string() + '\0';
    for (const auto& a : args) expected += a + '\0';
    EXPECT_EQ(test_support::read_whole_file(report), expected);
}

}  // namespace
