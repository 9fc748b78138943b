// Events from the application to its pages: payloads arrive intact and in order, also when emitted
// before the page has loaded; a page without the receiving function is left alone; only pages that
// the policy lets listen get any, judged against the page shown when the event is delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

const std::string receiving_page =
    "<!doctype html><html><body><script>"
    "let seq = 0;"
    "window.__FW__ = { __dispatch(name, payload) {"
    "  fetch('/seen', {method: 'POST', body: JSON.stringify({seq: ++seq, name, payload})}); } };"
    "</script></body></html>";

std::string origin_pattern(const gui::page_server& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/*";
}

fw::app_context listening_context(std::vector<fw::acl::grant_origin> origins, std::string window) {
    return gui::with_policy(
        gui::harness_context(),
        gui::make_policy({{.commands = {"plugin:event|listen"}, .origins = std::move(origins), .window = std::move(window)}}));
}

TEST(PageEvents, ReachThePageIntactInOrderAlsoBeforeItLoaded) {
    gui::isolated_session session;
    gui::page_server server({{"/receiving", {.body = receiving_page}},
                             {"/plain", {.body = "<!doctype html><html><body>no bridge</body></html>"}}});
    const fw::json tricky = {{"text", "quote \" back\\slash </script> \u2028 'single' ${x} \xF0\x9F\x98\x80"},
                             {"n", 1},
                             {"list", {true, nullptr, 2.5}}};
    std::thread worker;
    std::optional<gui::watchdog> timeout_guard;
    auto status =
        fw::app_builder()
            .setup([&](const fw::app_handle& app) -> fw::result<void> {
                timeout_guard.emplace(app);
                auto a = fw::window::build(app, {.label = "a", .url = server.parsed_url("/receiving"), .title = "A"});
                auto b = fw::window::build(app, {.label = "b", .url = server.parsed_url("/plain"), .title = "B"});
                if (!a || !b) return fw::fail("windows not built");
                app.emit("early", tricky);  // neither page exists yet
                gui::when_loaded(gui::web_view_of(gui::gtk_window_titled("A")), [&, app] {
                    worker = std::thread([&, app] {
                        app.emit("late", fw::json{{"step", 2}});
                        test_support::wait_until([&] { return server.posted("/seen").size() >= 2; }, 20s);
                        app.exit(0);
                    });
                });
                return {};
            })
            .run(listening_context({gui::remote_origin(origin_pattern(server))}, "*"));
    if (worker.joinable()) worker.join();

    ASSERT_TRUE(status.has_value()) << status.error().message;
    // Each POST travels on a connection of its own; the page numbers them in the order it got them.
    std::vector<fw::json> seen;
    for (const auto& body : server.posted("/seen")) seen.push_back(fw::json::parse(body));
    ASSERT_EQ(seen.size(), 2u);
    std::sort(seen.begin(), seen.end(), [](const auto& x, const auto& y) { return x["seq"] < y["seq"]; });
    EXPECT_EQ(seen[0], (fw::json{{"seq", 1}, {"name", "early"}, {"payload", tricky}}));
    EXPECT_EQ(seen[1], (fw::json{{"seq", 2}, {"name", "late"}, {"payload", {{"step", 2}}}}));
}

// Keeps what reaches its receiving function, the way any page could, listener or not.
const std::string keeping_page =
    "<!doctype html><html><body><script>"
    "window.got = [];"
    "window.__FW__ = { __dispatch(name, payload) { window.got.push(payload); } };"
    "</script></body></html>";

TEST(PageEvents, ReachOnlyThePagesThatMayListenWhenTheyAreDelivered) {
    gui::isolated_session session;
    gui::page_server granted({{"/keeping", {.body = keeping_page}}});
    gui::page_server other({{"/keeping", {.body = keeping_page}}});
    // Listening is granted to the granted server's pages and to local pages, in windows "main…".
    auto context = listening_context({gui::remote_origin(origin_pattern(granted)), fw::acl::grant_origin::local()}, "main*");
    context.assets.files.emplace("/index.html", gui::brotli_stored(keeping_page));

    struct window_case {
        const char* label;
        std::string url;
        std::string moves_to;  // where the page goes in the middle of the events, if anywhere
    };
    const std::vector<window_case> windows = {
        {"main", granted.url("/keeping"), ""},
        {"main-local", "app://localhost/index.html", ""},
        {"main-port", other.url("/keeping"), ""},           // a port the policy does not grant
        {"side", granted.url("/keeping"), ""},              // a label the policy does not grant
        {"main-moved", granted.url("/keeping"), other.url("/keeping")},
        {"main-back", other.url("/keeping"), granted.url("/keeping")},
    };
    constexpr int before_move = 10, during_move = 10, after_move = 5;
    std::map<std::string, json> got;
    const int status = gui::run_scenario(
        fw::app_builder(), std::move(context),
        [&](const fw::app_handle& app) -> fw::result<void> {
            for (const auto& w : windows) {
                auto built = fw::window::build(
                    app, {.label = w.label, .url = fw::url::parse(w.url).value(), .title = w.label, .focused = false});
                if (!built) return std::unexpected(built.error());
            }
            return {};
        },
        [&](const fw::app_handle& app) {
            for (const auto& w : windows) ASSERT_TRUE(gui::page(w.label).wait_loaded(w.url)) << w.label;
            int n = 0;
            while (n < before_move) app.emit("tick", ++n);
            for (const auto& w : windows) {
                if (w.moves_to.empty()) continue;
                ASSERT_TRUE(gui::page(w.label).run("location.href = " + json(w.moves_to).dump() + ";").has_value());
            }
            while (n < before_move + during_move) app.emit("tick", ++n);
            for (const auto& w : windows) {
                if (w.moves_to.empty()) continue;
                ASSERT_TRUE(gui::page(w.label).wait_loaded(w.moves_to)) << w.label;
            }
            while (n < before_move + during_move + after_move) app.emit("tick", ++n);
            // A page's scripts run in the order they were sent: whatever was sent to a page has run
            // by the time it answers this.
            EXPECT_TRUE(gui::page("main").wait_for("window.got.length === " + std::to_string(n)));
            for (const auto& w : windows)
                if (auto seen = gui::page(w.label).run("return window.got;")) got[w.label] = *seen;
        });
    ASSERT_EQ(status, 0);

    json all = json::array();
    for (int n = 1; n <= before_move + during_move + after_move; ++n) all.push_back(n);
    EXPECT_EQ(got["main"], all);
    EXPECT_EQ(got["main-local"], all);
    EXPECT_EQ(got["main-port"], json::array());
    EXPECT_EQ(got["side"], json::array());
    EXPECT_EQ(got["main-moved"], json::array());
    // The page it came back to hears, in order, every event from some point during its load on.
    const json& back = got["main-back"];
    ASSERT_TRUE(back.is_array() && back.size() >= static_cast<std::size_t>(after_move)) << back.dump();
    const json tail(all.end() - static_cast<std::ptrdiff_t>(back.size()), all.end());
    EXPECT_EQ(back, tail);
}

}  // namespace
