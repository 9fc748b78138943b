// The command modules as a page reaches them: through the page API's invoke, past the access
// policy, and back to the page as events.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/window.hpp"
#include "gtk/commands/menu_node.hpp"
#include "gtk/commands/resource_table.hpp"

namespace {

using fw::json;

TEST(CommandsThroughThePage, AQueryAMenuAndItsEventRoundTrip) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = "<!doctype html><html><body></body></html>"}}});
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port()) + "/*";
    // plugin:window|center is left out of the allowed commands on purpose, so the refusal check
    // below meets the access policy's message rather than a handler error.
    auto policy = gui::make_policy({{.commands = {"plugin:window|inner_size", "plugin:window|set_size", "plugin:menu|new",
                                                  "plugin:menu|items", "plugin:event|listen", "plugin:path|join"},
                                     .origins = {gui::remote_origin(origin)}}});
    // The results are kept outside the scenario and compared only after run_scenario returns, so a
    // mismatch is reported once the app has shut down.
    json size, refused, bad_size, picks, joined;
    const int status = gui::run_scenario(
        fw::app_builder(), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(
                app, {.label = "main", .url = server.parsed_url("/page"), .title = "Main", .inner_size = {120, 100}});
            if (!w) return std::unexpected(w.error());
            return {};
        },
        [&](const fw::app_handle& app) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(server.url("/page")));
            // value_or(nullptr) turns a failed script into a null result, which then fails the
            // comparison below instead of throwing.
            size = main.run("return await api.invoke('plugin:window|inner_size');").value_or(nullptr);
            // The paths join to "/a/b/../c", and the ".." removes "b", giving "/a/c".
            joined = main.run("return await api.invoke('plugin:path|join', {paths: ['/a', 'b', '../c']});").value_or(nullptr);
            // settle turns the rejected invoke into an {ok, error} object, so the argument check's
            // message on the non-numeric width can be compared.
            bad_size = main.run("return await settle(api.invoke('plugin:window|set_size', {value: {type: 'Logical', width: 'wide'}}));")
                           .value_or(nullptr);
            refused = main.run("return await settle(api.invoke('plugin:window|center'));").value_or(nullptr);

            // The listener is registered before the item exists, so the activation done later
            // cannot arrive before anyone listens; the item is also placed in a menu.
            const auto item = main.run(
                "window.picks = [];\n"
                "await api.event.listen('fw://menu-event', (e) => picks.push(e.payload));\n"
                "const item = await api.invoke('plugin:menu|new', {kind: 'MenuItem', options: {id: 'hello', text: 'Hello'}});\n"
                "await api.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [item.rid]}});\n"
                "return item;");
            ASSERT_TRUE(item.has_value()) << item.error().message;
            ASSERT_TRUE(item->contains("rid")) << item->dump();
            // The user picks the item.
            fw::main_thread::invoke([&] {
                auto node = fw::detail::commands::resources_of(app).get<fw::detail::commands::menu_node>(
                    (*item)["rid"].get<std::uint32_t>(), "menu item");
                ASSERT_TRUE(node.has_value()) << node.error().message;
                gtk_menu_item_activate(GTK_MENU_ITEM((*node)->item_widget()));
            });
            EXPECT_TRUE(main.wait_for("window.picks.length === 1"));
            picks = main.run("return window.picks;").value_or(nullptr);
            // The item's rid is appended after the page's picks, so the final check can compare
            // the event's rid with it inside the single json value.
            picks.push_back((*item)["rid"]);
        });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(size, (json{{"width", 120}, {"height", 100}}));
    EXPECT_EQ(joined, "/a/c");
    EXPECT_EQ(bad_size, (json{{"ok", false}, {"error", "argument \"value.width\" must be a number"}}));
    EXPECT_EQ(refused, (json{{"ok", false}, {"error", "Command plugin:window|center not allowed by ACL"}}));
    ASSERT_EQ(picks.size(), 2u) << picks.dump();
    EXPECT_EQ(picks[0], (json{{"id", "hello"}, {"rid", picks[1]}}));
}

}  // namespace
