// What an application leaves when run() returns: callbacks that threw were reported and the loop
// went on, blocking jobs have finished (or are left behind after a bound), and the native objects
// and widget hooks it held are gone, so that the next application in the process starts afresh.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/runtime.hpp"
#include "fw/window.hpp"
#include "gtk/commands/resource_table.hpp"

namespace {

using namespace std::chrono_literals;

// The first listener throws on every event; the second still records the window's destruction, so
// one listener that throws does not stop the others.
TEST(CallbackEdges, AThrowingListenerOrPostedJobIsReportedAndTheLoopGoesOn) {
    gui::isolated_session session;
    std::vector<std::string> destroyed;
    // Capture starts before run() because the framework writes its reports of uncaught exceptions
    // to stderr.
    testing::internal::CaptureStderr();
    auto status = fw::app_builder()
                      .on_window_event([](const fw::window&, const fw::window_event&) {
                          throw std::runtime_error("the listener broke");
                      })
                      .on_window_event([&](const fw::window& w, const fw::window_event& e) {
                          if (e.type == fw::window_event::kind::destroyed) destroyed.push_back(w.label());
                      })
                      .setup([](const fw::app_handle& app) -> fw::result<void> {
                          if (auto w = fw::window::build(app, {.label = "one", .title = "One"}); !w)
                              return std::unexpected(w.error());
                          fw::main_thread::post([] { throw std::runtime_error("the job broke"); });
                          // A thrown int is not a std::exception, so its report uses the
                          // unknown-type wording checked below.
                          fw::main_thread::post([] { throw 7; });
                          // An exit status of 3 can only come from this delayed exit, so it shows
                          // the loop kept running after the three throws.
                          gui::after(200ms, [app] { app.exit(3); });
                          return {};
                      })
                      .run(gui::harness_context());
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 3);
    // Exactly one entry: the window is destroyed once, at shutdown, and the listener that throws
    // does not block this one.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"one"}));
    EXPECT_NE(errors.find("uncaught exception in window-event listener: the listener broke\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("uncaught exception in job posted to the main thread: the job broke\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("uncaught exception in job posted to the main thread: an exception of unknown type\n"),
              std::string::npos)
        << errors;
}

// Exit is requested straight from setup, so run() returning with `finished` set shows it waited
// for the 150 ms job.
TEST(BlockingPool, RunReturnsOnceItsJobsHaveFinishedButWaitsForAStuckOneOnlySoLong) {
    gui::isolated_session session;
    std::atomic<bool> finished{false};
    std::promise<void> unstick;
    std::optional<std::future<void>> slow;
    std::optional<std::future<void>> stuck;
    auto status = fw::app_builder()
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          slow = fw::runtime::spawn_blocking([&] {
                              std::this_thread::sleep_for(150ms);
                              finished = true;
                          });
                          // This job waits on a future that is set only after run() returns, so
                          // run() can have returned only by giving up on it after some bound.
                          stuck = fw::runtime::spawn_blocking([waited = unstick.get_future()] { waited.wait(); });
                          app.exit(0);
                          return {};
                      })
                      .run(gui::harness_context());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_TRUE(finished.load());
    // A zero wait that times out shows the stuck job was still running when run() returned.
    EXPECT_EQ(stuck->wait_for(0s), std::future_status::timeout);
    // Releasing the job lets its thread finish, so nothing is left blocked when the test ends.
    unstick.set_value();
    EXPECT_EQ(stuck->wait_for(30s), std::future_status::ready);
    // A fresh pool takes jobs after the stop.
    EXPECT_EQ(fw::runtime::spawn_blocking([] { return 5; }).get(), 5);
}

// A resource that sets a shared flag when it is destroyed. The flag is shared so the test can
// still read it after the resource table has dropped the probe.
class probe final : public fw::detail::commands::resource {
public:
    explicit probe(std::shared_ptr<std::atomic<bool>> gone) : m_gone(std::move(gone)) {}
    ~probe() override { *m_gone = true; }
    std::string_view kind_name() const override { return "probe"; }

private:
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// Whether a button press on a widget inside a fresh window is followed by the window commands'
// tracking, which marks the window.
bool presses_are_tracked() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.button = 1;
    gboolean handled = FALSE;
    g_signal_emit_by_name(box, "button-press-event", press, &handled);
    gdk_event_free(press);
    const bool tracked =
        g_object_get_qdata(G_OBJECT(window), g_quark_from_static_string("fw-commands-window-tracking")) != nullptr;
    gtk_widget_destroy(window);
    return tracked;
}

// Two rounds in one process: the second must see the resource id start at 1 again and the press
// hook present while running and gone afterwards, just like the first.
TEST(AppState, RunReleasesTheObjectsAndHooksOfItsApplication) {
    gui::isolated_session session;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("application " + std::to_string(round + 1));
        auto gone = std::make_shared<std::atomic<bool>>(false);
        std::optional<fw::app_handle> kept;
        bool tracked_while_running = false;
        std::optional<fw::detail::commands::resource_id> first_id;
        auto status = fw::app_builder()
                          .setup([&](const fw::app_handle& app) -> fw::result<void> {
                              // The handle is kept past run() to show that holding it does not
                              // keep the app's objects alive.
                              kept = app;
                              tracked_while_running = presses_are_tracked();
                              // A failed add leaves `first_id` empty, and the comparison with 1
                              // below then fails.
                              auto id = fw::detail::commands::resources_of(app).add("no window", std::make_shared<probe>(gone));
                              if (id) first_id = *id;
                              app.exit(0);
                              return {};
                          })
                          .run(gui::harness_context());
        ASSERT_TRUE(status.has_value()) << status.error().message;
        EXPECT_TRUE(tracked_while_running);
        EXPECT_EQ(first_id, 1u);
        // The application's handle still lives; what it held does not.
        ASSERT_TRUE(kept.has_value());
        // True only if the resource table destroyed the probe, even though `kept` still holds the
        // handle.
        EXPECT_TRUE(gone->load());
        EXPECT_FALSE(presses_are_tracked());
    }
}

}  // namespace
