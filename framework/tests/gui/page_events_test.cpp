// Events from the application to its pages: payloads arrive intact and in order, also when emitted
// before the page has loaded; a page without the receiving function is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <thread>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;

const std::string receiving_page =
    "<!doctype html><html><body><script>"
    "let seq = 0;"
    "window.__TORNAVEL_FW__ = { __dispatch(name, payload) {"
    "  fetch('/seen', {method: 'POST', body: JSON.stringify({seq: ++seq, name, payload})}); } };"
    "</script></body></html>";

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
            .run(gui::harness_context());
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

}  // namespace
