// The update event reaches the overlay page on the backend's own origin only: a page of another
// origin shown in the same window hears none of it, even through the framework's receiving function.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fw/main_thread.hpp>

#include "src/main/overlay_window.hpp"
#include "src/updates/update_feedback.hpp"
#include "support/loopback_server.hpp"
#include "support/wait_until.hpp"
#include "update_harness.hpp"

namespace shell_e2e {
namespace {

using test_support::wait_until;

// Takes over the page API's receiving function, so that any event handed to the page shows, and
// records each one (and its own readiness) with a request that ends before the script goes on.
constexpr std::string_view foreign_page = R"(<!DOCTYPE html><html><body><script>
function tell(path, text) { var x = new XMLHttpRequest(); x.open("POST", path, false); x.send(text); }
window.__TORNAVEL_FW__.__dispatch = function (name, payload) { tell("/seen", name + " " + JSON.stringify(payload)); };
tell("/ready", "");
</script></body></html>)";

bool any_request(const test_support::loopback_server& server, std::string_view start) {
    const auto all = server.requests();
    return std::any_of(all.begin(), all.end(), [&](const std::string& r) { return r.starts_with(start); });
}

// Points the overlay window's web view at `url`. Any thread but the main one.
void show_in_overlay(const std::string& url) {
    fw::main_thread::invoke([&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            const char* title = gtk_window_get_title(window);
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
            if (title && title == overlay_title && child && WEBKIT_IS_WEB_VIEW(child))
                webkit_web_view_load_uri(WEBKIT_WEB_VIEW(child), url.c_str());
        }
        g_list_free(all);
    });
}

using UpdateAnnounce = UpdateShellTest;

TEST_F(UpdateAnnounce, ReachesTheOverlayPageOnTheBackendsOriginOnly) {
    start_backend({});
    test_support::loopback_server foreign([](const std::string& request) {
        if (request.starts_with("GET /foreign "))
            return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                       std::to_string(foreign_page.size()) + "\r\n\r\n" + std::string(foreign_page));
        return test_support::http_reply(request.starts_with("POST ") ? 200 : 404);
    });
    const std::string overlay_url = "http://127.0.0.1:" + port_text + "/overlay";
    const std::string foreign_url = "http://127.0.0.1:" + foreign.port_text() + "/foreign";
    const auto event = [](std::string_view phase, std::optional<std::string_view> message) {
        return tornavel::update_event(phase, offered_version, message).dump();
    };

    const int status = run_shell(
        shell_context(configured_endpoint(), release_pubkey(), port), update_environment(),
        tornavel::open_overlay_window, [&](const fw::app_handle& app) {
            tornavel::announce_update(app, "downloading", offered_version, std::nullopt);
            ASSERT_TRUE(wait_until([&] { return page_events().size() >= 1; }, std::chrono::seconds(20)));

            show_in_overlay(foreign_url);
            ASSERT_TRUE(wait_until([&] { return any_request(foreign, "POST /ready "); }, std::chrono::seconds(20)));
            tornavel::announce_update(app, "installing", offered_version, std::nullopt);
            tornavel::announce_update(app, "failed", offered_version, "not for this page");

            // Whatever was handed to the foreign page ran before it was left. Until the overlay page
            // is back, the window may still show the foreign one: the event is sent again meanwhile.
            show_in_overlay(overlay_url);
            EXPECT_TRUE(wait_until(
                [&] {
                    tornavel::announce_update(app, "failed", offered_version, "back on the overlay");
                    return page_events().size() >= 2;
                },
                std::chrono::seconds(20), std::chrono::milliseconds(300)));
        });
    EXPECT_EQ(status, 0);

    // Each overlay document numbers its own events: the first heard the first one, the second only
    // the ones sent to bring it back.
    const auto heard = page_events();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), event("downloading", std::nullopt)), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), event("failed", "back on the overlay")),
              static_cast<std::ptrdiff_t>(heard.size()) - 1)
        << ::testing::PrintToString(heard);
    EXPECT_TRUE(any_request(foreign, "GET /foreign "));
    EXPECT_FALSE(any_request(foreign, "POST /seen ")) << ::testing::PrintToString(foreign.requests());
}

}  // namespace
}  // namespace shell_e2e
