// restart(): the executable file is started anew in place of the process, with the same arguments,
// even after an update replaced that file (the running image is then a deleted one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"
#include "support/child_process.hpp"

namespace {

using namespace std::chrono_literals;

// Only the parent case sets this, for the child it starts: it names the directory holding the
// copied binary and the log, and its absence makes RestartChild skip.
constexpr const char* restart_dir_variable = "FW_GUI_RESTART_DIR";

// Each call opens the file in append mode, so lines from the first image, the window event and the
// restarted image all end up in one file across the restart.
void append_line(const std::filesystem::path& file, const std::string& line) {
    std::ofstream(file, std::ios::app) << line << "\n";
}

// Gives the resolved executable path followed by each argument after argv[0], joined with single
// spaces; the first image calls it before setup renames the file, so both starts log the plain
// path.
std::string image_and_arguments() {
    std::string out = std::filesystem::read_symlink("/proc/self/exe").string();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    std::getline(in, arg, '\0');  // argv[0]
    while (std::getline(in, arg, '\0')) out += " " + arg;
    return out;
}

// The part that restarts itself; it runs only as the child of the case below.
TEST(RestartChild, RunsOnceThenRestarts) {
    const char* dir_text = std::getenv(restart_dir_variable);
    if (!dir_text) GTEST_SKIP() << "runs as the child of Restart.StartsTheExecutableFileAnewWithItsArguments";
    const std::filesystem::path dir(dir_text);
    const auto log = dir / "log";
    // The log's existence tells the two runs apart: when it is absent this is the first start, and
    // when it is present this is the restarted image, which only records itself and passes.
    if (std::filesystem::exists(log)) {
        append_line(log, "second " + image_and_arguments());
        return;
    }
    append_line(log, "first " + image_and_arguments());

    std::thread worker;
    auto status = fw::app_builder()
                      .on_window_event([&](const fw::window& w, const fw::window_event& e) {
                          if (e.type == fw::window_event::kind::destroyed) append_line(log, "destroyed " + w.label());
                      })
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          auto w = fw::window::build(app, {.label = "overlay", .title = "Restart"});
                          if (!w) return std::unexpected(w.error());
                          // An update replaces the file by rename while this image runs.
                          std::filesystem::copy_file(dir / "app", dir / "app.new");
                          std::filesystem::rename(dir / "app.new", dir / "app");
                          // The parent expects "destroyed overlay" to be logged between the two
                          // starts, so the window is torn down before the new image begins.
                          worker = std::thread([app] { app.restart(); });
                          return {};
                      })
                      .run(gui::harness_context());
    // Only reached if run() returned in the first image; a successful restart replaces the process
    // before this line.
    ADD_FAILURE() << "run returned instead of restarting: " << (status ? std::to_string(*status) : status.error().message);
    // Detached so that destroying the still-joinable thread does not call std::terminate.
    worker.detach();
}

TEST(Restart, StartsTheExecutableFileAnewWithItsArguments) {
    gui::isolated_session session;
    const auto dir = session.home() / "install";
    std::filesystem::create_directories(dir);
    // The child runs a private copy, so its simulated update replaces dir/app without touching the
    // binary that CTest is running.
    std::filesystem::copy_file("/proc/self/exe", dir / "app");

    test_support::child_process child({
        .program = (dir / "app").string(),
        .args = {"--gtest_filter=RestartChild.RunsOnceThenRestarts", "extra argument"},
        .env = test_support::environment::current().set(restart_dir_variable, dir.string()),
    });
    auto status = child.wait(90s);
    ASSERT_TRUE(status.has_value()) << "still running";
    // The restart happens in place, so the process being waited on is the restarted image, and
    // exit code 0 is the second run's.
    EXPECT_TRUE(status->exited_with(0)) << test_support::describe(*status) << "\n" << child.stdout_text() << child.stderr_text();

    std::ifstream in(dir / "log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string image = (dir / "app").string();
    // The leading space matches how image_and_arguments joins the path and arguments.
    const std::string arguments = " --gtest_filter=RestartChild.RunsOnceThenRestarts extra argument";
    EXPECT_EQ(lines, (std::vector<std::string>{"first " + image + arguments, "destroyed overlay",
                                               "second " + image + arguments}));
}

}  // namespace
