// The application's life: plug-ins and the setup hook, exit statuses, a failing hook, managed state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/window.hpp"

namespace {

using namespace std::chrono_literals;

// Shared by the plug-ins and the hook; it is never managed, so state<call_log>() serves as a
// lookup that must miss.
struct call_log {
    std::vector<std::string> entries;
};

// Logs its name, its config as JSON and whether setup ran on the main thread, as in "first null
// main"; with exit_with set it asks the application to exit from inside setup and still reports
// success.
class recording_plugin final : public fw::plugin {
public:
    recording_plugin(std::string name, std::shared_ptr<call_log> log, std::optional<int> exit_with = std::nullopt)
        : m_name(std::move(name)), m_log(std::move(log)), m_exit_with(exit_with) {}
    std::string_view name() const override { return m_name; }
    fw::result<void> setup(const fw::app_handle& app, const fw::json& config) override {
        m_log->entries.push_back(m_name + " " + config.dump() + (fw::main_thread::on_main_thread() ? " main" : " other"));
        if (m_exit_with) app.exit(*m_exit_with);
        return {};
    }

private:
    std::string m_name;
    std::shared_ptr<call_log> m_log;
    std::optional<int> m_exit_with;
};

// Managed through manage<counter>(41), which the hook expects to find holding 41.
struct counter {
    explicit counter(int start) : value(start) {}
    int value;
};

// Plug-ins set up in the order they were added, then the hook, all on the main thread with no
// toplevel window yet.
TEST(AppLifecycle, PluginsThenTheSetupHookOnceOnTheMainThreadBeforeAnyWindow) {
    gui::isolated_session session;
    auto log = std::make_shared<call_log>();
    auto context = gui::harness_context();
    // Only second gets configuration; first's config dumps as null.
    context.config.plugins["second"] = fw::json{{"key", 1}};
    int hook_calls = 0;

    auto status = fw::app_builder()
                      .plugin(std::make_unique<recording_plugin>("first", log))
                      .plugin(std::make_unique<recording_plugin>("second", log))
                      .manage<counter>(41)
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          ++hook_calls;
                          log->entries.push_back(std::string("hook ") + (fw::main_thread::on_main_thread() ? "main" : "other"));
                          GList* toplevels = gtk_window_list_toplevels();
                          EXPECT_EQ(toplevels, nullptr) << "a window existed before the setup hook";
                          g_list_free(toplevels);
                          EXPECT_EQ(app.context().config.product_name, gui::product_name);
                          EXPECT_EQ(app.state<call_log>(), nullptr);
                          if (auto* c = app.state<counter>()) EXPECT_EQ(c->value, 41);
                          else ADD_FAILURE() << "no managed counter";
                          if (auto* p = app.plugin<recording_plugin>()) EXPECT_EQ(p->name(), "first");
                          else ADD_FAILURE() << "no plug-in found by type";
                          // Long enough for a second call to show.
                          gui::after(300ms, [app] { app.exit(0); });
                          return {};
                      })
                      .run(std::move(context));

    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(log->entries, (std::vector<std::string>{"first null main", "second {\"key\":1} main", "hook main"}));
}

// Where the exit is asked for, and the status run() then gives.
struct exit_case {
    const char* name;
    enum class where { setup_hook, worker_after_setup, plugin_setup, hook_then_last_window } from;
    int code;
    // False only when a plug-in exits in setup, which keeps run() from reaching the hook.
    bool hook_runs;
};

// Lets GoogleTest print a case by its name.
void PrintTo(const exit_case& c, std::ostream* out) { *out << c.name; }

class ExitStatus : public testing::TestWithParam<exit_case> {};

// Each case asks for a distinct code, so the status shows whose request run() honoured.
TEST_P(ExitStatus, RunGivesTheCodeAskedFor) {
    gui::isolated_session session;
    const auto& c = GetParam();
    auto log = std::make_shared<call_log>();
    bool hook_ran = false;
    std::thread worker;
    fw::app_builder builder;
    // Only that case has a plug-in, whose own setup asks for the exit.
    if (c.from == exit_case::where::plugin_setup) builder.plugin(std::make_unique<recording_plugin>("p", log, c.code));
    auto status = std::move(builder)
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          hook_ran = true;
                          switch (c.from) {
                              case exit_case::where::setup_hook:
                                  app.exit(c.code);
                                  break;
                              case exit_case::where::worker_after_setup:
                                  // The exit is asked for from a thread other than the main one,
                                  // 100 ms after the hook has returned.
                                  worker = std::thread([app, code = c.code] {
                                      std::this_thread::sleep_for(100ms);
                                      app.exit(code);
                                  });
                                  break;
                              case exit_case::where::hook_then_last_window: {
                                  // The first exit asked for wins over the end of the last window.
                                  auto w = fw::window::build(app, {.label = "only", .title = "Exit Case"});
                                  EXPECT_TRUE(w.has_value());
                                  app.exit(c.code);
                                  break;
                              }
                              case exit_case::where::plugin_setup:
                                  break;
                          }
                          return {};
                      })
                      .run(gui::harness_context());
    // Joined before the assertions, since an ASSERT returning early would destroy a joinable
    // std::thread, which calls std::terminate.
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, c.code);
    EXPECT_EQ(hook_ran, c.hook_runs);
}

// The last argument names each instance after exit_case::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    testing::Values(exit_case{"FromTheSetupHook", exit_case::where::setup_hook, 7, true},
                    exit_case{"FromAWorkerLater", exit_case::where::worker_after_setup, 9, true},
                    exit_case{"FromAPluginSetupBeforeTheLoop", exit_case::where::plugin_setup, 3, false},
                    exit_case{"BeforeTheLastWindowIsDestroyed", exit_case::where::hook_then_last_window, 5, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Exit status 4 comes 200 ms after both windows open; their destroyed events arrive before run()
// returns, one then two.
TEST(AppLifecycle, ExitWithWindowsOpenDestroysThemFirst) {
    gui::isolated_session session;
    std::vector<std::string> destroyed;
    auto status = fw::app_builder()
                      .on_window_event([&](const fw::window& w, const fw::window_event& e) {
                          if (e.type == fw::window_event::kind::destroyed) destroyed.push_back(w.label());
                      })
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          for (const char* label : {"one", "two"})
                              if (auto w = fw::window::build(app, {.label = label, .title = label}); !w)
                                  return std::unexpected(w.error());
                          gui::after(200ms, [app] { app.exit(4); });
                          return {};
                      })
                      .run(gui::harness_context());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 4);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"one", "two"}));
}

// A failing setup hook ends the process there and then: one line, status 101, and nothing is torn
// down on the way (the window's destroyed event never fires, so a listener stops nothing).
std::filesystem::path marker_path() { return std::filesystem::path(std::getenv("HOME")) / "destroyed-marker"; }

// Meant to run inside the death test's child. If run() returns at all, std::exit turns its result
// into 200 plus the status modulo 50, or 250 for an error, e.g. status 7 gives 207, so only the
// process ending on its own can match 101.
void run_with_failing_hook(bool by_throwing) {
    auto status = fw::app_builder()
                      .on_window_event([](const fw::window&, const fw::window_event& e) {
                          // HOME points at the session's folder, which the parent checks
                          // afterwards for this marker.
                          if (e.type == fw::window_event::kind::destroyed) std::ofstream(marker_path()) << "destroyed";
                      })
                      .setup([by_throwing](const fw::app_handle& app) -> fw::result<void> {
                          auto w = fw::window::build(app, {.label = "doomed", .title = "Doomed"});
                          if (!w) return std::unexpected(w.error());
                          // A thrown exception and a returned error must end the same way.
                          if (by_throwing) throw std::runtime_error("the hook threw");
                          return fw::fail("the overlay address is not valid");
                      })
                      .run(gui::harness_context());
    std::exit(status ? 200 + *status % 50 : 250);
}

TEST(AppLifecycle, AFailingSetupHookEndsTheProcessWith101) {
    // The case runs again in the child that the death test starts; that child keeps the session
    // (the environment) of this process and makes none of its own, which it could not clean up.
    std::optional<gui::isolated_session> session;
    // The internal flag is empty only in the parent, so only it makes the session; the child
    // inherits its environment, hence the same HOME and marker path.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) session.emplace();
    EXPECT_EXIT(run_with_failing_hook(false), testing::ExitedWithCode(101),
                "error while running setup hook: the overlay address is not valid\n");
    EXPECT_EXIT(run_with_failing_hook(true), testing::ExitedWithCode(101),
                "error while running setup hook: the hook threw\n");
    // No destroyed event fired in either child.
    EXPECT_FALSE(std::filesystem::exists(marker_path()));
}

// With neither DISPLAY nor WAYLAND_DISPLAY set, run() returns an error naming the display failure,
// and the hook never runs.
TEST(AppLifecycle, NoDisplayIsAnErrorOfRun) {
    gui::isolated_session session;
    test_support::scoped_env no_x("DISPLAY", std::nullopt);
    test_support::scoped_env no_wayland("WAYLAND_DISPLAY", std::nullopt);
    bool hook_ran = false;
    auto status = fw::app_builder()
                      .setup([&](const fw::app_handle&) -> fw::result<void> {
                          hook_ran = true;
                          return {};
                      })
                      .run(gui::harness_context());
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("cannot open display"), std::string::npos) << status.error().message;
    EXPECT_FALSE(hook_ran);
}

TEST(AppLifecycle, ADisplayNobodyServesIsAnErrorThatSaysWhy) {
    gui::isolated_session session;
    // Private servers count up from 0; nothing here reaches this one.
    const std::string display = ":4077";
    // An existing socket file for display 4077 means a server may answer, so the test could not
    // show a failure.
    if (std::filesystem::exists("/tmp/.X11-unix/X4077")) GTEST_SKIP() << "something serves " << display;
    test_support::scoped_env x("DISPLAY", display);
    test_support::scoped_env no_wayland("WAYLAND_DISPLAY", std::nullopt);
    auto status = fw::app_builder().run(gui::harness_context());
    ASSERT_FALSE(status.has_value());
    // The system's reason depends on which of the display's two sockets was tried last.
    EXPECT_TRUE(status.error().message.starts_with("cannot open display: :4077 (connecting failed: ") &&
                status.error().message.ends_with(")"))
        << status.error().message;
}

// 32 * 31 * 4 = 3968 bytes, while a 32x32 RGBA icon needs 4096, so run() fails with a message
// mentioning the icon.
TEST(AppLifecycle, AnIconWhosePixelsDoNotMatchItsSizeIsAnError) {
    gui::isolated_session session;
    auto context = gui::harness_context();
    context.default_window_icon = fw::icon{32, 32, std::vector<std::uint8_t>(32 * 31 * 4)};
    auto status = fw::app_builder().run(std::move(context));
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("icon"), std::string::npos) << status.error().message;
}

}  // namespace
