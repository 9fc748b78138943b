// Events through the page API: native events reach a page's listeners in the order they were
// registered and sent, also when sent before the page loaded; pages emit to every page or to one
// window's; unlisten stops delivery; listening needs the policy's grant.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

// All four event commands; each test grants them together to the server's origin, except the last
// test, which grants emit alone.
const std::vector<std::string> event_commands = {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                                 "plugin:event|emit_to"};

// Matches every path on the test server's port.
std::string pattern_of(const gui::page_server& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/*";
}

// Listens as the page starts, without waiting for the grants; one listener throws.
const std::string listening_page =
    "<!doctype html><html><body><script>\n"
    "window.got = [];\n"
    "const api = window.__FW__;\n"
    "window.ready = Promise.all([\n"
    "  api.event.listen('tick', e => got.push(['first', e.payload])),\n"
    "  api.event.listen('tick', () => { throw new Error('a listener that throws'); }),\n"
    "  api.event.listen('tick', e => got.push(['second', e.payload])),\n"
    "  api.event.listen('other', e => got.push(['other', e.event, e.payload])),\n"
    "]).then(() => { window.listening = true; });\n"
    "</script></body></html>";

// The page registers four listeners; the second one throws, and its neighbours must still see each
// event.
TEST(BridgeEvents, NativeEventsReachListenersInOrderAlsoWhenSentBeforeTheLoad) {
    gui::isolated_session session;
    gui::page_server server({{"/listening", {.body = listening_page}}});
    auto policy = gui::make_policy({{.commands = event_commands, .origins = {gui::remote_origin(pattern_of(server))}}});
    json got;
    const int status = gui::run_scenario(
        fw::app_builder(), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(app, {.label = "main", .url = server.parsed_url("/listening"), .title = "Main"});
            if (!w) return std::unexpected(w.error());
            // Sent before the page exists; the expected list shows payload 1 delivered first, once
            // the listeners are registered.
            app.emit("tick", 1);  // no document yet
            return {};
        },
        [&](const fw::app_handle& app) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(server.url("/listening")));
            app.emit("tick", json{{"n", 2}});
            // This payload contains a line separator and a closing script tag; the expected list
            // shows it arrives unchanged.
            app.emit("other", "text \u2028 </script>");
            // Nobody listens for "unheard", so it adds nothing to the list.
            app.emit("unheard", 0);
            app.emit("tick", 3);
            // Seven entries: two per "tick" for three ticks, plus one for "other"; the listener
            // that throws adds none.
            EXPECT_TRUE(main.wait_for("window.got.length >= 7"));
            if (auto seen = main.run("return window.got;")) got = *seen;
        });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(got, json::parse(R"([["first", 1], ["second", 1], ["first", {"n": 2}], ["second", {"n": 2}],
                                   ["other", "other", "text \u2028 </script>"], ["first", 3], ["second", 3]])"));
}

// Promise.all resolves to the listeners' stop functions in order, so `stopNote` is the one for
// "note".
const std::string events_page =
    "<!doctype html><html><body><script>\n"
    "window.got = [];\n"
    "const api = window.__FW__;\n"
    "Promise.all([\n"
    "  api.event.listen('note', e => got.push(['note', e.payload])),\n"
    "  api.event.listen('direct', e => got.push(['direct', e.payload])),\n"
    "]).then(([stopNote]) => { window.stopNote = stopNote; window.listening = true; });\n"
    "</script></body></html>";

TEST(BridgeEvents, PagesEmitToEveryPageOrToOneWindowAndUnlistenStopsDelivery) {
    gui::isolated_session session;
    gui::page_server server({{"/events", {.body = events_page}}});
    // The window pattern "*" grants the commands to both windows, "a" and "b".
    auto policy = gui::make_policy(
        {{.commands = event_commands, .origins = {gui::remote_origin(pattern_of(server))}, .window = "*"}});
    json got_a, got_b, bad_name, bad_target;
    const int status = gui::run_scenario(
        fw::app_builder(), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            for (const char* label : {"a", "b"}) {
                auto w = fw::window::build(
                    app, {.label = label, .url = server.parsed_url("/events"), .title = label, .focused = false});
                if (!w) return std::unexpected(w.error());
            }
            return {};
        },
        [&](const fw::app_handle&) {
            const gui::page a("a"), b("b");
            ASSERT_TRUE(a.wait_loaded(server.url("/events")));
            ASSERT_TRUE(b.wait_loaded(server.url("/events")));
            ASSERT_TRUE(a.wait_for("window.listening") && b.wait_for("window.listening"));
            // A plain emit goes to every page, the emitter's own included, so both lists reach
            // length 1.
            ASSERT_TRUE(a.run("await api.event.emit('note', {n: 1});").has_value());
            EXPECT_TRUE(a.wait_for("window.got.length === 1") && b.wait_for("window.got.length === 1"));
            // After a stops listening for "note", the second note reaches only b.
            ASSERT_TRUE(a.run("await window.stopNote(); await api.event.emit('note', {n: 2});").has_value());
            // A target may be a bare label or a {kind, label} object; each page receives only the
            // direct event addressed to it.
            ASSERT_TRUE(a.run("await api.event.emitTo('b', 'direct', 3);"
                              "await api.event.emitTo({kind: 'Window', label: 'a'}, 'direct', 4);")
                            .has_value());
            // a's own event comes after the note it no longer hears; b's direct one after its note.
            EXPECT_TRUE(a.wait_for("window.got.length === 2") && b.wait_for("window.got.length === 3"));
            // The expected message lists the characters an event name may contain; spaces are not
            // among them.
            if (auto r = a.run("return await settle(api.event.emit('no spaces allowed', 1));")) bad_name = *r;
            // Only the failure of a numeric target is checked below, not its message.
            if (auto r = a.run("return await settle(api.event.emitTo(42, 'note', 1));")) bad_target = *r;
            if (auto r = a.run("return window.got;")) got_a = *r;
            if (auto r = b.run("return window.got;")) got_b = *r;
        });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(got_a, json::parse(R"([["note", {"n": 1}], ["direct", 4]])"));
    EXPECT_EQ(got_b, json::parse(R"([["note", {"n": 1}], ["note", {"n": 2}], ["direct", 3]])"));
    EXPECT_EQ(bad_name, (json{{"ok", false},
                              {"error", "invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed"}}));
    EXPECT_EQ(bad_target["ok"], false);
}

// Without the grant to listen, the page's listener never comes to be and hears nothing.
TEST(BridgeEvents, ListeningNeedsTheGrant) {
    // Only emit is granted, so the listen call must be refused.
    gui::isolated_session session;
    gui::page_server server({{"/plain", {.body = "<!doctype html><html><body>plain</body></html>"}}});
    auto policy = gui::make_policy({{.commands = {"plugin:event|emit"}, .origins = {gui::remote_origin(pattern_of(server))}}});
    json listen, got;
    const int status = gui::run_scenario(
        fw::app_builder(), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(app, {.label = "main", .url = server.parsed_url("/plain"), .title = "Main"});
            if (!w) return std::unexpected(w.error());
            return {};
        },
        [&](const fw::app_handle&) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(server.url("/plain")));
            // The listener is passed but never registered, because the listen command itself is
            // refused.
            if (auto r = main.run("window.got = [];"
                                  "return await settle(api.event.listen('tick', e => got.push(e.payload)));"))
                listen = *r;
            // The page's own emit is granted; it arrives (at no listener) after everything before it.
            ASSERT_TRUE(main.run("await api.event.emit('tick', 1);"
                                 "api.event.listen('probe', () => {}).catch(() => { window.done = true; });")
                            .has_value());
            // Waiting for the second refusal gives the earlier emit time to be delivered before
            // `got` is read.
            EXPECT_TRUE(main.wait_for("window.done"));
            if (auto r = main.run("return window.got;")) got = *r;
        });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(listen, (json{{"ok", false}, {"error", "Command plugin:event|listen not allowed by ACL"}}));
    // An empty list shows the refused listener never received the page's own "tick".
    EXPECT_EQ(got, json::array());
}

}  // namespace
