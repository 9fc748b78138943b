// Windows: their attributes as the X server sees them, their events and the end of the last one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/window.hpp"
#include "support/wait_until.hpp"
#include "support/x11_window.hpp"

namespace {

using namespace std::chrono_literals;

// Every window in these tests loads this empty document, since the checks only need a page load to
// finish and no content.
const std::string plain_page = "<!doctype html><html><body></body></html>";

// An unset DISPLAY gives an empty string, and x11_window receives that string unchanged.
std::string display_name() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// Each field is one window option passed to fw::window::build, except name and expected_hints,
// which are used for reporting and checking.
struct shape_case {
    const char* name;
    bool resizable;
    std::optional<fw::logical_size> min_size;
    bool transparent;
    const char* expected_hints;  // a line xprop prints for WM_NORMAL_HINTS
};

// googletest finds this overload by argument-dependent lookup in the same namespace and prints
// only the case name in failure output, instead of the struct's raw bytes.
void PrintTo(const shape_case& c, std::ostream* out) { *out << c.name; }

class WindowShape : public testing::TestWithParam<shape_case> {};

// Builds one undecorated, always-on-top 88x88 window. Once its web view has loaded, it records the
// size as GTK, GDK and the X server report it, plus three X properties, then exits with 0. All
// assertions run after run() returns, on the recorded values.
TEST_P(WindowShape, IsWhatTheOptionsAsk) {
    gui::isolated_session session;
    const auto& c = GetParam();
    gui::page_server server({{"/overlay", {.body = plain_page}}});

    // Filled inside callbacks on the event loop and read only after run() returns.
    // events_on_main_thread starts true and is only ever ANDed, so one event off the main thread
    // leaves it false for good.
    struct seen {
        int gtk_width = 0, gtk_height = 0, gdk_width = 0, gdk_height = 0, depth = 0;
        std::optional<test_support::window_geometry> x11;
        std::optional<std::string> hints, state, motif;
        std::string uri;
        bool resized_to_inner_size = false;
        bool events_on_main_thread = true;
    } s;
    // Kept in an optional because the watchdog is built from the app handle, which exists only
    // once setup runs.
    std::optional<gui::watchdog> timeout_guard;

    auto status =
        fw::app_builder()
            .on_window_event([&](const fw::window&, const fw::window_event& e) {
                s.events_on_main_thread = s.events_on_main_thread && fw::main_thread::on_main_thread();
                // Only a resized event carrying exactly the requested 88x88 counts, so any other
                // size reported along the way leaves the flag false.
                if (e.type == fw::window_event::kind::resized && e.size.width == 88 && e.size.height == 88)
                    s.resized_to_inner_size = true;
            })
            .setup([&](const fw::app_handle& app) -> fw::result<void> {
                timeout_guard.emplace(app);
                // The window is found afterwards by title through GTK, because the checks read the
                // native widget and X window rather than the framework handle.
                auto built = fw::window::build(app, {.label = "overlay",
                                                     .url = server.parsed_url("/overlay"),
                                                     .title = "Shape Test",
                                                     .inner_size = {88, 88},
                                                     .min_inner_size = c.min_size,
                                                     .resizable = c.resizable,
                                                     .transparent = c.transparent,
                                                     .decorations = false,
                                                     .always_on_top = true});
                // Returning the error makes run() fail, and the assertion after run() prints its
                // message.
                if (!built) return std::unexpected(built.error());
                GtkWindow* win = gui::gtk_window_titled("Shape Test");
                EXPECT_NE(win, nullptr);
                // This callback runs after setup has returned, so win and app are captured by
                // value; only s, which lives until the end of the test, is captured by reference.
                gui::when_loaded(gui::web_view_of(win), [&s, win, app] {
                    gtk_window_get_size(win, &s.gtk_width, &s.gtk_height);
                    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
                    s.gdk_width = gdk_window_get_width(gdk);
                    s.gdk_height = gdk_window_get_height(gdk);
                    s.depth = gdk_visual_get_depth(gdk_window_get_visual(gdk));
                    s.uri = webkit_web_view_get_uri(gui::web_view_of(win));
                    // Opens a separate X connection and reads the window by its XID, so the values
                    // come from the server rather than GTK's cache.
                    const test_support::x11_window x(display_name(), gui::xid_of(win));
                    s.x11 = x.geometry();
                    s.hints = x.property("WM_NORMAL_HINTS");
                    s.state = x.property("_NET_WM_STATE");
                    s.motif = x.property("_MOTIF_WM_HINTS");
                    // Ending the loop here with 0 is what the status check after run() expects.
                    app.exit(0);
                });
                return {};
            })
            .run(gui::harness_context());

    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(s.uri, server.url("/overlay"));
    // The first request the server saw must be for the window's own page.
    EXPECT_EQ(server.requested_paths().front(), "/overlay");
    EXPECT_EQ(s.gtk_width, 88);
    EXPECT_EQ(s.gtk_height, 88);
    EXPECT_EQ(s.gdk_width, 88);
    EXPECT_EQ(s.gdk_height, 88);
    ASSERT_TRUE(s.x11.has_value());
    EXPECT_EQ(s.x11->width, 88);
    EXPECT_EQ(s.x11->height, 88);
    // A transparent window needs an alpha channel, so the test expects a 32-bit visual; an opaque
    // one gets 24.
    EXPECT_EQ(s.depth, c.transparent ? 32 : 24);
    ASSERT_TRUE(s.hints.has_value());
    EXPECT_NE(s.hints->find(c.expected_hints), std::string::npos) << *s.hints;
    // For resizable cases, the hints must carry no maximum size at all, on top of the expected
    // minimum.
    if (c.resizable) {
        EXPECT_EQ(s.hints->find("maximum size"), std::string::npos) << *s.hints;
    }
    ASSERT_TRUE(s.state.has_value());
    EXPECT_NE(s.state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *s.state;
    ASSERT_TRUE(s.motif.has_value());
    EXPECT_EQ(s.motif->substr(0, 8), "0x2, 0x0") << *s.motif;  // decorations: none
    EXPECT_TRUE(s.resized_to_inner_size);
    EXPECT_TRUE(s.events_on_main_thread);
}

// Traced: fixed with minimum 80 puts "maximum size: 88 by 88" in the hints; fixed without minimum
// puts "minimum size: 88 by 88"; resizable keeps "minimum size: 80 by 80". The last lambda turns
// each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowShape,
    testing::Values(
        shape_case{"OverlayFixedWithMinimum", false, fw::logical_size{80, 80}, true, "maximum size: 88 by 88"},
        // Without a minimum GTK would give a fixed-size web-view window 200x200.
        shape_case{"FixedWithoutMinimum", false, std::nullopt, false, "minimum size: 88 by 88"},
        shape_case{"ResizableKeepsItsMinimum", true, fw::logical_size{80, 80}, true, "minimum size: 80 by 80"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Two windows are built. Once the second has loaded, a worker thread closes the first, checks the
// lookups and the loop state, then asks the X server to close the second. run() must return 0 only
// after both destroyed events.
TEST(Window, DestroyingTheLastWindowEndsRunWithZeroAfterItsDestroyedEvent) {
    gui::isolated_session session;
    gui::page_server server({{"/plain", {.body = plain_page}}});
    // Serialises appends to log from the event callback.
    std::mutex lock;
    std::vector<std::string> log;
    // Started inside a callback and joined only after run() returns; destroying a still-joinable
    // std::thread would call std::terminate.
    std::thread worker;
    bool shared_context = false;
    std::string data_dir, cache_dir;
    // Written on the worker thread and read on the test thread after the join.
    std::atomic<bool> second_still_there{false}, first_gone_from_lookup{false}, loop_still_running{false};
    std::optional<gui::watchdog> timeout_guard;

    auto status =
        fw::app_builder()
            .on_window_event([&](const fw::window& w, const fw::window_event& e) {
                // Only close_requested and destroyed are logged, so other events cannot disturb
                // the exact order compared after run().
                if (e.type != fw::window_event::kind::close_requested && e.type != fw::window_event::kind::destroyed)
                    return;
                std::lock_guard guard(lock);
                log.push_back(w.label() + (e.type == fw::window_event::kind::destroyed ? " destroyed" : " close"));
                if (e.type == fw::window_event::kind::destroyed) {
                    // By the time destroyed is delivered, the handle already reports the window as
                    // not alive.
                    EXPECT_FALSE(w.alive());
                }
            })
            .setup([&](const fw::app_handle& app) -> fw::result<void> {
                timeout_guard.emplace(app);
                auto first = fw::window::build(app, {.label = "first", .url = server.parsed_url("/plain"), .title = "First"});
                auto second = fw::window::build(app, {.label = "second", .url = server.parsed_url("/plain"), .title = "Second"});
                if (!first || !second) return fw::fail("windows not built");
                WebKitWebView* a = gui::web_view_of(gui::gtk_window_titled("First"));
                WebKitWebView* b = gui::web_view_of(gui::gtk_window_titled("Second"));
                // The test expects both web views to share one WebKit context, whose data and
                // cache directories are compared with the session's folders at the end.
                shared_context = webkit_web_view_get_context(a) == webkit_web_view_get_context(b);
                auto* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(a));
                data_dir = webkit_website_data_manager_get_base_data_directory(data);
                cache_dir = webkit_website_data_manager_get_base_cache_directory(data);
                // The second window's XID is taken now, on the main thread, so the worker needs no
                // GTK calls and uses only the XID and the copied handles.
                gui::when_loaded(b, [&, app, first = *first, b_xid = gui::xid_of(gui::gtk_window_titled("Second"))] {
                    worker = std::thread([&, app, first, b_xid] {
                        first.close();  // from a worker thread
                        // Closing from a worker is not immediate; this polls up to 10s until the
                        // first window reports not alive.
                        test_support::wait_until([&] { return !first.alive(); }, 10s);
                        // These three checks run while only the second window is left. The first
                        // must be gone from lookup, the second still found, and no exit requested
                        // yet.
                        first_gone_from_lookup = !app.get_window("first").has_value();
                        second_still_there = app.get_window("second").has_value();
                        loop_still_running = !app.exit_requested().has_value();
                        // The second goes the way a user's close from the title bar would.
                        EXPECT_TRUE(test_support::x11_window(display_name(), b_xid).request_close());
                    });
                });
                return {};
            })
            .run(gui::harness_context());
    // Run has returned by now, so joining here cannot block the event loop the worker depended on.
    if (worker.joinable()) worker.join();

    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 0);
    // Each window's close request must come before its destroyed event, and the first window must
    // finish before the second starts.
    EXPECT_EQ(log, (std::vector<std::string>{"first close", "first destroyed", "second close", "second destroyed"}));
    EXPECT_TRUE(first_gone_from_lookup);
    EXPECT_TRUE(second_still_there);
    EXPECT_TRUE(loop_still_running) << "the loop ended while a window was left";
    EXPECT_TRUE(shared_context);
    // Both directories are expected at gui::identifier under the isolated session's data and cache
    // homes.
    EXPECT_EQ(data_dir, (session.data_home() / gui::identifier).string());
    EXPECT_EQ(cache_dir, (session.cache_home() / gui::identifier).string());
}

// A second build with a label already in use and a build from another thread must both fail and
// leave no native window behind.
TEST(Window, BuildRefusesADuplicateLabelAndOtherThreads) {
    gui::isolated_session session;
    std::string duplicate_error, worker_error;
    auto status = fw::app_builder()
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          auto first = fw::window::build(app, {.label = "same", .title = "Same"});
                          EXPECT_TRUE(first.has_value());
                          // Same label, different title, so the lookup at the end can tell whether
                          // a native window was created anyway.
                          auto again = fw::window::build(app, {.label = "same", .title = "Same Again"});
                          if (!again) duplicate_error = again.error().message;
                          // Joined at once, so build runs off the main thread while setup waits;
                          // only the error text is kept.
                          std::thread([&] {
                              auto off = fw::window::build(app, {.label = "other"});
                              if (!off) worker_error = off.error().message;
                          }).join();
                          // The refused duplicate must not leave a GTK window with its title.
                          EXPECT_EQ(gui::gtk_window_titled("Same Again"), nullptr);
                          // Exiting from setup ends run() without any further events.
                          app.exit(0);
                          return {};
                      })
                      .run(gui::harness_context());
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_NE(duplicate_error.find("\"same\""), std::string::npos) << duplicate_error;
    EXPECT_NE(duplicate_error.find("exists already"), std::string::npos) << duplicate_error;
    EXPECT_NE(worker_error.find("main thread"), std::string::npos) << worker_error;
}

}  // namespace
