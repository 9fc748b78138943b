// Window commands on a real window: what the queries answer matches what the X server shows, and
// the actions change the real window.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands_harness.hpp"
#include "fw/json.hpp"
#include "support/wait_until.hpp"
#include "support/x11_window.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

// The shell's overlay window: 88x88, fixed size with an 80x80 floor, no frame, above the others.
fw::window_options overlay_options() {
    // No decorations means the inner and outer sizes and positions both describe the same 88x88 X
    // window.
    return {.label = "overlay",
            .inner_size = {88, 88},
            .min_inner_size = fw::logical_size{80, 80},
            .resizable = false,
            .transparent = true,
            .decorations = false,
            .always_on_top = true};
}

test_support::window_geometry geometry_of(const gui::command_session& s) {
    // An X query that fails yields a zeroed geometry, which the waits below treat as not matching
    // yet.
    return test_support::x11_window(gui::display_name(), s.xid()).geometry().value_or(test_support::window_geometry{});
}

bool geometry_becomes(const gui::command_session& s, int x, int y, int width, int height) {
    // The X server applies changes asynchronously, so the check polls for up to five seconds.
    return test_support::wait_until(
        [&] {
            const auto g = geometry_of(s);
            return g.x == x && g.y == y && g.width == width && g.height == height;
        },
        5s);
}

bool size_becomes(const gui::command_session& s, int width, int height) {
    // Only width and height are compared, for steps where the window manager may place the window
    // anywhere.
    return test_support::wait_until(
        [&] {
            const auto g = geometry_of(s);
            return g.width == width && g.height == height;
        },
        5s);
}

TEST(WindowCommands, QueriesDescribeTheRealWindow) {
    gui::isolated_session session;
    const int status = gui::run_command_test({.window = overlay_options()}, [](gui::command_session& s) {
        // The X geometry is read once and used as the reference for both position queries.
        const auto x11 = geometry_of(s);
        EXPECT_EQ(s.value("plugin:window|inner_size"), (json{{"width", 88}, {"height", 88}}));
        EXPECT_EQ(s.value("plugin:window|outer_size"), (json{{"width", 88}, {"height", 88}}));
        EXPECT_EQ(s.value("plugin:window|inner_position"), (json{{"x", x11.x}, {"y", x11.y}}));
        EXPECT_EQ(s.value("plugin:window|outer_position"), (json{{"x", x11.x}, {"y", x11.y}}));
        EXPECT_EQ(s.value("plugin:window|scale_factor"), 1);
        EXPECT_EQ(s.value("plugin:window|title"), "overlay");
        EXPECT_EQ(s.value("plugin:window|get_all_windows"), json::array({"overlay"}));
        // Maximizable is false because the window is not resizable, and decorated is false because
        // decorations were switched off.
        const std::vector<std::pair<const char*, bool>> flags{
            {"is_always_on_top", true}, {"is_closable", true},    {"is_decorated", false}, {"is_enabled", true},
            {"is_fullscreen", false},   {"is_maximizable", false}, {"is_maximized", false}, {"is_minimizable", true},
            {"is_minimized", false},    {"is_resizable", false},   {"is_visible", true},
        };
        for (const auto& [query, expected] : flags)
            EXPECT_EQ(s.value(std::string("plugin:window|") + query), expected) << query;
        const json theme = s.value("plugin:window|theme");
        // The theme follows the session's settings, so either answer is accepted.
        EXPECT_TRUE(theme == "light" || theme == "dark") << theme;

        // The monitor's name comes from the command's own answer; everything else is fixed by the
        // 1280x800 screen at scale 1.
        const json monitor{{"name", s.value("plugin:window|primary_monitor")["name"]},
                           {"position", {{"x", 0}, {"y", 0}}},
                           {"size", {{"width", 1280}, {"height", 800}}},
                           {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1280}, {"height", 800}}}}},
                           {"scaleFactor", 1}};
        EXPECT_EQ(s.value("plugin:window|available_monitors"), json::array({monitor}));
        EXPECT_EQ(s.value("plugin:window|current_monitor"), monitor);
        EXPECT_EQ(s.value("plugin:window|primary_monitor"), monitor);
        // (1279, 799) is the last pixel on the screen; x = 1280 is one past the right edge, so no
        // monitor contains it.
        EXPECT_EQ(s.value("plugin:window|monitor_from_point", {{"x", 1279}, {"y", 799}}), monitor);
        EXPECT_EQ(s.value("plugin:window|monitor_from_point", {{"x", 1280}, {"y", 10}}), nullptr);

        // The pointer is moved through the X display, and cursor_position has to report exactly
        // that spot.
        ASSERT_TRUE(gui::pointer_to(321, 123));
        EXPECT_EQ(s.value("plugin:window|cursor_position"), (json{{"x", 321}, {"y", 123}}));

        EXPECT_EQ(s.error("plugin:window|activity_name"), "activity names exist on Android only");
        EXPECT_EQ(s.error("plugin:window|scene_identifier"), "scene identifiers exist on iOS only");
        EXPECT_EQ(s.error("plugin:window|title", {{"label", "elsewhere"}}), "no window labelled \"elsewhere\"");
        // The label's type is checked before any window is looked up.
        EXPECT_EQ(s.error("plugin:window|title", {{"label", 7}}), "argument \"label\" must be a string");
        EXPECT_EQ(s.value("plugin:window|title", {{"label", "overlay"}}), "overlay");
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowCommands, SetSizeGivesTheRealWindowThatSizeButNotBelowItsMinimum) {
    gui::isolated_session session;
    const int status = gui::run_command_test({.window = overlay_options()}, [](gui::command_session& s) {
        // At scale factor 1, a logical size and the physical size in pixels are the same.
        EXPECT_EQ(s.value("plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", 120}, {"height", 90}}}}),
                  nullptr);
        EXPECT_TRUE(size_becomes(s, 120, 90)) << geometry_of(s).width << "x" << geometry_of(s).height;
        EXPECT_EQ(s.value("plugin:window|inner_size"), (json{{"width", 120}, {"height", 90}}));

        // The fractional physical width of 100.4 ends up as 100 pixels.
        s.value("plugin:window|set_size", {{"value", {{"type", "Physical"}, {"width", 100.4}, {"height", 95}}}});
        EXPECT_TRUE(size_becomes(s, 100, 95));

        // The window's 80x80 floor holds.
        s.value("plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", 10}, {"height", 10}}}});
        // The requested 10x10 is raised to the 80x80 minimum size.
        EXPECT_TRUE(size_becomes(s, 80, 80)) << geometry_of(s).width << "x" << geometry_of(s).height;

        // A refused size changes nothing.
        EXPECT_EQ(s.error("plugin:window|set_size", {{"value", {{"width", 300}, {"height", 300}}}}),
                  "missing argument \"value.type\"");
        EXPECT_EQ(s.error("plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", 0}, {"height", 300}}}}),
                  "argument \"value.width\" must be from 1 to 32767");
        // A refused change could only show later, so after a short pause the width must still be
        // 80.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(geometry_of(s).width, 80);

        // Resizable again, a size above the old one is taken too.
        s.value("plugin:window|set_resizable", {{"value", true}});
        EXPECT_EQ(s.value("plugin:window|is_resizable"), true);
        EXPECT_EQ(s.value("plugin:window|is_maximizable"), true);
        s.value("plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", 300}, {"height", 200}}}});
        EXPECT_TRUE(size_becomes(s, 300, 200));
        // Once resizable, the size hints carry no maximum size, so the window manager lets the
        // window grow past its old size.
        const auto hints = test_support::x11_window(gui::display_name(), s.xid()).property("WM_NORMAL_HINTS");
        ASSERT_TRUE(hints.has_value());
        EXPECT_EQ(hints->find("maximum size"), std::string::npos) << *hints;
        // Fixing the size again keeps the current 300x200 rather than returning to 88x88.
        s.value("plugin:window|set_resizable", {{"value", false}});
        EXPECT_EQ(s.value("plugin:window|is_resizable"), false);
        EXPECT_TRUE(size_becomes(s, 300, 200));
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowCommands, SetPositionAndCenterMoveTheRealWindow) {
    gui::isolated_session session;
    const int status = gui::run_command_test({.window = overlay_options()}, [](gui::command_session& s) {
        s.value("plugin:window|set_position", {{"value", {{"type", "Logical"}, {"x", 100}, {"y", 50}}}});
        EXPECT_TRUE(geometry_becomes(s, 100, 50, 88, 88)) << geometry_of(s).x << "," << geometry_of(s).y;
        EXPECT_EQ(s.value("plugin:window|outer_position"), (json{{"x", 100}, {"y", 50}}));
        EXPECT_EQ(s.value("plugin:window|inner_position"), (json{{"x", 100}, {"y", 50}}));

        // Negative coordinates are taken as given, which leaves part of the window off screen.
        s.value("plugin:window|set_position", {{"value", {{"type", "Physical"}, {"x", -20}, {"y", 700}}}});
        EXPECT_TRUE(geometry_becomes(s, -20, 700, 88, 88));

        // The middle of the 1280x800 screen.
        EXPECT_EQ(s.value("plugin:window|center"), nullptr);
        // The window is centred at ((1280 - 88) / 2, (800 - 88) / 2) = (596, 356).
        EXPECT_TRUE(geometry_becomes(s, (1280 - 88) / 2, (800 - 88) / 2, 88, 88))
            << geometry_of(s).x << "," << geometry_of(s).y;

        // 1e9 is outside the -32768 to 32767 range that positions are checked against.
        EXPECT_EQ(s.error("plugin:window|set_position", {{"value", {{"type", "Logical"}, {"x", 1e9}, {"y", 0}}}}),
                  "argument \"value.x\" must be from -32768 to 32767");
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowCommands, IgnoringCursorEventsLetsClicksPassThrough) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    auto options = overlay_options();
    options.transparent = false;
    const int status = gui::run_command_test({.window = options, .server = &server}, [&](gui::command_session& s) {
        s.value("plugin:window|set_position", {{"value", {{"type", "Logical"}, {"x", 200}, {"y", 200}}}});
        ASSERT_TRUE(geometry_becomes(s, 200, 200, 88, 88));
        // (240, 240) lands at (40, 40) inside the 88x88 window placed at (200, 200).
        const auto click = [] { return gui::pointer_to(240, 240, {"click", "1"}); };

        ASSERT_TRUE(click());
        // The recording page posts to "/press" once for each press it sees.
        ASSERT_TRUE(test_support::wait_until([&] { return server.posted("/press").size() == 1; }, 10s))
            << "a click on the window did not reach its page";

        EXPECT_EQ(s.value("plugin:window|set_ignore_cursor_events", {{"value", true}}), nullptr);
        ASSERT_TRUE(click());
        // A click that never arrives cannot be awaited, so a fixed pause comes before the count.
        std::this_thread::sleep_for(700ms);
        EXPECT_EQ(server.posted("/press").size(), 1u) << "the click reached the page through an empty input shape";

        s.value("plugin:window|set_ignore_cursor_events", {{"value", false}});
        ASSERT_TRUE(click());
        // With cursor events on again, the third click is the second to reach the page.
        EXPECT_TRUE(test_support::wait_until([&] { return server.posted("/press").size() == 2; }, 10s));
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowCommands, StartDraggingMovesTheWindowWithTheHeldButtonOnly) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    auto options = overlay_options();
    options.transparent = false;
    const int status = gui::run_command_test({.window = options, .server = &server}, [&](gui::command_session& s) {
        s.value("plugin:window|set_position", {{"value", {{"type", "Logical"}, {"x", 300}, {"y", 300}}}});
        ASSERT_TRUE(geometry_becomes(s, 300, 300, 88, 88));
        // Without a held button, start_dragging is refused.
        EXPECT_EQ(s.error("plugin:window|start_dragging"), "start_dragging needs a mouse button held down on the window");

        // Held down as the page's mousedown handler would see it, then dragged by 50, 40.
        ASSERT_TRUE(gui::pointer_to(340, 340, {"mousedown", "1"}));
        ASSERT_TRUE(test_support::wait_until([&] { return server.posted("/press").size() == 1; }, 10s));
        EXPECT_EQ(s.value("plugin:window|start_dragging"), nullptr);
        ASSERT_TRUE(gui::pointer_to(365, 360));
        ASSERT_TRUE(gui::pointer_to(390, 380));
        // The pointer moved by (390 - 340, 380 - 340) = (50, 40), so the window moves from (300,
        // 300) to (350, 340).
        EXPECT_TRUE(geometry_becomes(s, 350, 340, 88, 88)) << geometry_of(s).x << "," << geometry_of(s).y;
        ASSERT_TRUE(gui::xdotool({"mouseup", "1"}));

        // Released: the window stays where it was left, and a new drag needs a new press.
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(gui::pointer_to(600, 600));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(geometry_of(s).x, 350);
        EXPECT_EQ(s.error("plugin:window|start_dragging"), "start_dragging needs a mouse button held down on the window");
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowCommands, AlwaysOnTopFocusAndMaximizeFollowTheActions) {
    gui::isolated_session session;
    const int status = gui::run_command_test({.window = overlay_options()}, [](gui::command_session& s) {
        EXPECT_EQ(s.value("plugin:window|set_always_on_top", {{"value", false}}), nullptr);
        EXPECT_EQ(s.value("plugin:window|is_always_on_top"), false);
        s.value("plugin:window|set_always_on_top", {{"value", true}});
        EXPECT_EQ(s.value("plugin:window|is_always_on_top"), true);
        // Only a JSON boolean is accepted for the flag.
        EXPECT_EQ(s.error("plugin:window|set_always_on_top", {{"value", "yes"}}), "argument \"value\" must be true or false");

        // A second window takes the focus; set_focus brings it back.
        std::optional<fw::window> other;
        s.on_main([&] {
            auto built = fw::window::build(s.app(), {.label = "other", .title = "other", .inner_size = {200, 150}});
            if (built) other = *built;
        });
        ASSERT_TRUE(other.has_value());
        // xdotool focuses the X window titled "other" and, with --sync, returns once the focus has
        // moved.
        ASSERT_TRUE(gui::xdotool({"windowfocus", "--sync", std::to_string(test_support::x11_window::wait_for(
                                                                 gui::display_name(), "other")
                                                                 ->id())}));
        // Queries with a label ask about that window; without one they ask about the calling
        // overlay, which has now lost the focus.
        ASSERT_TRUE(test_support::wait_until([&] { return s.value("plugin:window|is_focused", {{"label", "other"}}) == true; }, 5s));
        EXPECT_EQ(s.value("plugin:window|is_focused"), false);
        EXPECT_EQ(s.value("plugin:window|set_focus"), nullptr);
        EXPECT_TRUE(test_support::wait_until([&] { return s.value("plugin:window|is_focused") == true; }, 5s));
        // Both labels are listed, with "other" first even though the overlay was made earlier.
        EXPECT_EQ(s.value("plugin:window|get_all_windows"), json::array({"other", "overlay"}));

        // A fixed-size window does not maximise; a resizable one asks to.
        s.value("plugin:window|internal_toggle_maximize");
        EXPECT_EQ(s.value("plugin:window|is_maximized"), false);
        EXPECT_EQ(s.value("plugin:window|internal_toggle_maximize", {{"label", "other"}}), nullptr);
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowCommands, CloseGoesAsAUserCloseWould) {
    gui::isolated_session session;
    std::mutex lock;
    std::vector<std::string> log;
    // The log is guarded by the mutex because the window-event callback fills it while the test
    // body runs, and the log is checked only after the run.
    const auto record = [&](const fw::window& w, const fw::window_event& e) {
        std::lock_guard guard(lock);
        if (e.type == fw::window_event::kind::close_requested) log.push_back(w.label() + " close");
        if (e.type == fw::window_event::kind::destroyed) log.push_back(w.label() + " destroyed");
    };
    const int status = gui::run_command_test({.window = overlay_options(), .on_window_event = record},
                                             [&](gui::command_session& s) {
                                                 // Keeps the loop running once the overlay is gone.
                                                 s.on_main([&] { (void)fw::window::build(s.app(), {.label = "keeper", .visible = false}); });
                                                 // The X window is bound before closing, because
                                                 // afterwards the overlay can no longer be reached
                                                 // through the session.
                                                 const test_support::x11_window x(gui::display_name(), s.xid());
                                                 EXPECT_EQ(s.value("plugin:window|close"), nullptr);
                                                 EXPECT_TRUE(x.wait_gone());
                                                 EXPECT_FALSE(s.window().alive());
                                                 // Commands sent from the closed window fail with a
                                                 // message instead of reaching another window.
                                                 EXPECT_EQ(s.call("plugin:window|title").error().message,
                                                           "the calling window is gone");
                                                 // The command is sent with keeper as the calling
                                                 // window, and keeper is then the only window left.
                                                 EXPECT_EQ(s.value("plugin:window|get_all_windows", json::object(),
                                                                   s.app().get_window("keeper")),
                                                           json::array({"keeper"}));
                                             });
    EXPECT_EQ(status, 0);
    // The close request comes before the destruction, as it would for a user's close, and keeper
    // is destroyed when the run ends.
    EXPECT_EQ(log, (std::vector<std::string>{"overlay close", "overlay destroyed", "keeper destroyed"}));
}

// What WebKit shows of the overlay's inspector: the inspector's own web view, once it is on screen.
// WebKit makes that view at once on show(), but puts it in a window only when the web process answers.
bool inspector_shown(const gui::command_session& s) {
    bool shown = false;
    s.on_main([&] {
        WebKitWebView* view = gui::web_view_of(gui::gtk_window_titled("overlay"));
        WebKitWebViewBase* inspector_view = webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view));
        // Before the inspector exists the view is null, which counts as not shown.
        shown = inspector_view && gtk_widget_get_mapped(GTK_WIDGET(inspector_view));
    });
    return shown;
}

TEST(WebviewCommands, DescribeTheWindowsViewAndOpenTheInspector) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    const int status = gui::run_command_test({.window = overlay_options(), .server = &server}, [](gui::command_session& s) {
        // Each window carries one web view with the same label as the window.
        EXPECT_EQ(s.value("plugin:webview|get_all_webviews"),
                  json::array({{{"label", "overlay"}, {"windowLabel", "overlay"}}}));
        EXPECT_EQ(s.value("plugin:webview|webview_size"), (json{{"width", 88}, {"height", 88}}));
        // The web view's position is relative to its window, so it sits at the origin.
        EXPECT_EQ(s.value("plugin:webview|webview_position"), (json{{"x", 0}, {"y", 0}}));
        EXPECT_EQ(s.error("plugin:webview|webview_size", {{"label", "none"}}), "no window labelled \"none\"");

        EXPECT_FALSE(inspector_shown(s));
        EXPECT_EQ(s.value("plugin:webview|internal_toggle_devtools"), nullptr);
        // Showing waits on the web process's answer, hence the long timeout.
        ASSERT_TRUE(test_support::wait_until([&] { return inspector_shown(s); }, 30s));
        s.on_main([&] {
            WebKitWebView* view = gui::web_view_of(gui::gtk_window_titled("overlay"));
            // Opening the inspector through the toggle also leaves developer extras switched on.
            EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
        });
        s.value("plugin:webview|internal_toggle_devtools");
        EXPECT_TRUE(test_support::wait_until([&] { return !inspector_shown(s); }, 20s));
    });
    EXPECT_EQ(status, 0);
}

// The inspector's own reports of opening and closing, in order. Main thread.
struct inspector_events {
    std::vector<std::string> seen;

    // Returning FALSE leaves the signal unhandled, so WebKit still opens or attaches the inspector
    // itself.
    static gboolean opened(WebKitWebInspector*, gpointer self) {
        static_cast<inspector_events*>(self)->seen.emplace_back("opened");
        return FALSE;
    }
    static void closed(WebKitWebInspector*, gpointer self) { static_cast<inspector_events*>(self)->seen.emplace_back("closed"); }
};

TEST(WebviewCommands, AnInspectorClosedWhileItIsOpeningClosesOnceItHasOpened) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    const int status = gui::run_command_test({.window = overlay_options(), .server = &server}, [](gui::command_session& s) {
        inspector_events events;
        WebKitWebInspector* inspector = nullptr;
        s.on_main([&] {
            inspector = webkit_web_view_get_inspector(gui::web_view_of(gui::gtk_window_titled("overlay")));
            // Both open-window and attach count as opening, so either way the inspector opens is
            // recorded.
            g_signal_connect(inspector, "open-window", G_CALLBACK(inspector_events::opened), &events);
            g_signal_connect(inspector, "attach", G_CALLBACK(inspector_events::opened), &events);
            g_signal_connect(inspector, "closed", G_CALLBACK(inspector_events::closed), &events);
        });
        const auto seen = [&] {
            std::vector<std::string> copy;
            s.on_main([&] { copy = events.seen; });
            return copy;
        };
        const std::vector<std::string> opened_then_closed{"opened", "closed"};

        // Show and close in one turn of the main loop, long before the web process can answer.
        s.on_main([&] {
            EXPECT_EQ(s.value("plugin:webview|internal_toggle_devtools"), nullptr);
            EXPECT_EQ(s.value("plugin:webview|internal_toggle_devtools"), nullptr);
        });
        EXPECT_TRUE(test_support::wait_until([&] { return seen() == opened_then_closed; }, 30s))
            << testing::PrintToString(seen());
        // An opening that is undone would come back by itself some seconds later.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(seen(), opened_then_closed);
        EXPECT_FALSE(inspector_shown(s));

        // The toggle still knows where it stands: open, then closed again.
        s.value("plugin:webview|internal_toggle_devtools");
        EXPECT_TRUE(test_support::wait_until([&] { return inspector_shown(s); }, 30s));
        s.value("plugin:webview|internal_toggle_devtools");
        EXPECT_TRUE(test_support::wait_until([&] { return !inspector_shown(s); }, 20s));
        // The second pair of toggles adds exactly one opening and one closing.
        EXPECT_EQ(seen(), (std::vector<std::string>{"opened", "closed", "opened", "closed"}));

        // The handlers hold a pointer to the events object on the stack, so they are disconnected
        // before it goes out of scope.
        s.on_main([&] { g_signal_handlers_disconnect_by_data(inspector, &events); });
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
