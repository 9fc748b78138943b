// Menus through the command handlers on a real window: built, popped up as a GTK menu window over
// the page, and a user's click on an item reaching the page as a menu event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_harness.hpp"
#include "gtk/commands/menu_node.hpp"
#include "gtk/commands/resource_table.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;
using fw::detail::commands::menu_node;

// Looks the rid up as a menu_node on the main thread. Gives nullptr when lookup fails; the check
// below turns that into a test failure.
std::shared_ptr<menu_node> node_of(const gui::command_session& s, const json& rid) {
    std::shared_ptr<menu_node> node;
    s.on_main([&] {
        auto found = fw::detail::commands::resources_of(s.app()).get<menu_node>(rid.get<std::uint32_t>(), "menu item");
        if (found) node = *found;
    });
    return node;
}

bool popup_shown(const gui::command_session& s, const std::shared_ptr<menu_node>& menu) {
    bool shown = false;
    s.on_main([&] {
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu->shell()));
        // True only while the shell's toplevel is a mapped GTK popup window and the shell itself
        // is mapped. It is false both before the popup and after it is dismissed.
        shown = GTK_IS_WINDOW(top) && gtk_window_get_window_type(GTK_WINDOW(top)) == GTK_WINDOW_POPUP &&
                gtk_widget_get_mapped(top) && gtk_widget_get_mapped(GTK_WIDGET(menu->shell()));
    });
    return shown;
}

// The middle of an item's row, on the screen.
std::pair<int, int> screen_middle(const gui::command_session& s, const std::shared_ptr<menu_node>& menu, std::size_t index) {
    // Stays at (-1, -1) when index is past the last row.
    std::pair<int, int> at{-1, -1};
    s.on_main([&] {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu->shell()));
        auto* item = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
        // Only the list is freed; the widgets in it stay with the menu.
        g_list_free(children);
        if (!item) return;
        GtkAllocation box{};
        gtk_widget_get_allocation(item, &box);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
        // The item's allocation is added to the screen origin of the GdkWindow it draws on, then
        // half its size. Origin (150, 150) and a box at (0, 4) of 100x24 give (200, 166).
        at = {x + box.x + box.width / 2, y + box.y + box.height / 2};
    });
    return at;
}

std::vector<json> events(const gui::page_server& server) {
    std::vector<json> out;
    // Each body POSTed to "/event" is parsed, in the order the server recorded them.
    for (const auto& body : server.posted("/event")) out.push_back(json::parse(body));
    return out;
}

TEST(MenuCommands, PopupShowsTheMenuAndAClickReachesThePage) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    const int status = gui::run_command_test(
        {.window = {.label = "main", .inner_size = {400, 300}}, .server = &server}, [&](gui::command_session& s) {
            // With the window at logical (100, 100) and 400x300 inside, the point (150, 150) used
            // below lies over the page.
            s.value("plugin:window|set_position", {{"value", {{"type", "Logical"}, {"x", 100}, {"y", 100}}}});
            const json first = s.value("plugin:menu|new", {{"kind", "MenuItem"},
                                                           {"options", {{"id", "first"}, {"text", "First"}, {"accelerator", "Ctrl+F"}}}});
            const json toggle = s.value("plugin:menu|new", {{"kind", "Check"}, {"options", {{"text", "Toggle"}, {"checked", true}}}});
            const json line = s.value("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Separator"}}}});
            // 32 * 32 * 4 = 4096 bytes, all set to one value, fill the 32x32 icon exactly.
            const json icon = s.value("plugin:image|new", {{"rgba", json(std::vector<int>(32 * 32 * 4, 200))}, {"width", 32}, {"height", 32}});
            const json pictured = s.value("plugin:menu|new", {{"kind", "Icon"}, {"options", {{"text", "Pictured"}, {"icon", icon}}}});
            const json deep = s.value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "deep"}, {"text", "Deep"}}}});
            const json more = s.value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "More"}, {"items", {deep["rid"]}}}}});
            const json menu = s.value("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {first["rid"], toggle["rid"]}}}}});
            // The menu starts as [first, toggle]; the append makes it [first, toggle, line, more].
            EXPECT_EQ(s.value("plugin:menu|append", {{"rid", menu["rid"]}, {"items", {line["rid"], more["rid"]}}}), nullptr);
            // Inserting at 2 gives [first, toggle, pictured, line, more], the order expected
            // below.
            EXPECT_EQ(s.value("plugin:menu|insert", {{"rid", menu["rid"]}, {"items", {pictured["rid"]}}, {"position", 2}}), nullptr);
            EXPECT_EQ(toggle["id"], toggle["rid"].dump());  // made up from the rid when not given

            const auto describe = [](const json& made, const char* kind) {
                return json{{"rid", made["rid"]}, {"id", made["id"]}, {"kind", kind}};
            };
            EXPECT_EQ(s.value("plugin:menu|items", {{"rid", menu["rid"]}}),
                      json::array({describe(first, "MenuItem"), describe(toggle, "Check"), describe(pictured, "Icon"),
                                   describe(line, "Predefined"), describe(more, "Submenu")}));
            // "deep" lives only inside the submenu "more", so get searches nested submenus as
            // well. An id found nowhere gives null.
            EXPECT_EQ(s.value("plugin:menu|get", {{"rid", menu["rid"]}, {"id", "deep"}}), describe(deep, "MenuItem"));
            EXPECT_EQ(s.value("plugin:menu|get", {{"rid", menu["rid"]}, {"id", "nothing"}}), nullptr);
            EXPECT_EQ(s.value("plugin:menu|text", {{"rid", first["rid"]}}), "First");
            EXPECT_EQ(s.value("plugin:menu|is_checked", {{"rid", toggle["rid"]}}), true);

            const auto menu_node_ptr = node_of(s, menu["rid"]);
            ASSERT_NE(menu_node_ptr, nullptr);
            EXPECT_FALSE(popup_shown(s, menu_node_ptr));
            // The pointer is placed before the popup, because the popup opens where the pointer
            // is.
            ASSERT_TRUE(gui::pointer_to(150, 150));
            EXPECT_EQ(s.value("plugin:menu|popup", {{"rid", menu["rid"]}}), nullptr);
            ASSERT_TRUE(test_support::wait_until([&] { return popup_shown(s, menu_node_ptr); }, 5s));

            // Opened at the pointer: the first row starts there.
            const auto [x, y] = screen_middle(s, menu_node_ptr, 0);
            EXPECT_GE(x, 150);
            EXPECT_GE(y, 150);
            // The middle of the first row must lie at or right of and below the pointer, and less
            // than 40 pixels below it.
            EXPECT_LT(y, 190);
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(gui::pointer_to(x, y));
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(gui::xdotool({"click", "1"}));
            // Waits for at least one POST. The next check then requires exactly one event, naming
            // the first item by its id and rid.
            ASSERT_TRUE(test_support::wait_until([&] { return !events(server).empty(); }, 10s)) << "no menu event reached the page";
            EXPECT_EQ(events(server), std::vector<json>{(json{{"name", "fw://menu-event"},
                                                              {"payload", {{"id", "first"}, {"rid", first["rid"]}}}})});
            // The popup goes away once the click has picked an item.
            EXPECT_TRUE(test_support::wait_until([&] { return !popup_shown(s, menu_node_ptr); }, 5s));
        });
    EXPECT_EQ(status, 0);
}

TEST(MenuCommands, UserPicksOfCheckAndPredefinedItemsAct) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    const int status = gui::run_command_test(
        {.window = {.label = "main", .inner_size = {300, 200}}, .server = &server}, [&](gui::command_session& s) {
            const json toggle = s.value("plugin:menu|new", {{"kind", "Check"}, {"options", {{"id", "t"}, {"text", "T"}}}});
            EXPECT_EQ(s.value("plugin:menu|is_checked", {{"rid", toggle["rid"]}}), false);
            // Changed by command: no event.
            EXPECT_EQ(s.value("plugin:menu|set_checked", {{"rid", toggle["rid"]}, {"value", true}}), nullptr);
            EXPECT_EQ(s.value("plugin:menu|is_checked", {{"rid", toggle["rid"]}}), true);

            // Picked by the user (GTK activates the item): toggled, and the page hears of it.
            const auto node = node_of(s, toggle["rid"]);
            ASSERT_NE(node, nullptr);
            // Activating the GTK item stands in for a user's pick; it flips the check from true to
            // false.
            s.on_main([&] { gtk_menu_item_activate(GTK_MENU_ITEM(node->item_widget())); });
            EXPECT_EQ(s.value("plugin:menu|is_checked", {{"rid", toggle["rid"]}}), false);
            // Only the activation sends an event, so exactly one is expected.
            ASSERT_TRUE(test_support::wait_until([&] { return !events(server).empty(); }, 10s));
            EXPECT_EQ(events(server), std::vector<json>{(json{{"name", "fw://menu-event"},
                                                              {"payload", {{"id", "t"}, {"rid", toggle["rid"]}}}})});

            // The answer is not checked here; is_enabled confirms the change.
            s.value("plugin:menu|set_enabled", {{"rid", toggle["rid"]}, {"value", false}});
            EXPECT_EQ(s.value("plugin:menu|is_enabled", {{"rid", toggle["rid"]}}), false);

            // A predefined item acts on the window whose page made it, and sends nothing.
            std::optional<fw::window> other;
            s.on_main([&] {
                auto built = fw::window::build(s.app(), {.label = "other", .title = "other"});
                if (built) other = *built;
            });
            ASSERT_TRUE(other.has_value());
            // Created from the other window's page, so that window is the one it acts on.
            const json close = s.value("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "CloseWindow"}}}}, other);
            EXPECT_EQ(s.value("plugin:menu|text", {{"rid", close["rid"]}}), "Close Window");
            const auto close_node = node_of(s, close["rid"]);
            ASSERT_NE(close_node, nullptr);
            s.on_main([&] { gtk_menu_item_activate(GTK_MENU_ITEM(close_node->item_widget())); });
            // Only the window whose page made the item closes; the main window must stay alive.
            EXPECT_TRUE(test_support::wait_until([&] { return !other->alive(); }, 5s));
            EXPECT_TRUE(s.window().alive());
            std::this_thread::sleep_for(300ms);
            // After a pause, still only the toggle's event: the close item sent nothing.
            EXPECT_EQ(events(server).size(), 1u);
        });
    EXPECT_EQ(status, 0);
}

TEST(MenuCommands, RefuseBrokenStructuresAndWrongKinds) {
    gui::isolated_session session;
    const int status = gui::run_command_test({.window = {.label = "main", .inner_size = {300, 200}}}, [&](gui::command_session& s) {
        const json item = s.value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "Item"}}}});
        const json sub = s.value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "Sub"}}}});
        const json inner = s.value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "Inner"}, {"items", {sub["rid"]}}}}});
        const json menu = s.value("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {item["rid"]}}}}});
        const json other = s.value("plugin:menu|new", {{"kind", "Menu"}});
        const std::string item_rid = item["rid"].dump();

        // item already sits in menu, so it cannot join other too.
        EXPECT_EQ(s.error("plugin:menu|append", {{"rid", other["rid"]}, {"items", {item["rid"]}}}),
                  "menu item " + item_rid + " is in a menu already");
        // inner holds sub, so putting inner into sub would make the submenu contain itself.
        EXPECT_EQ(s.error("plugin:menu|append", {{"rid", sub["rid"]}, {"items", {inner["rid"]}}}), "a submenu cannot hold itself");
        EXPECT_EQ(s.error("plugin:menu|append", {{"rid", other["rid"]}, {"items", {menu["rid"]}}}),
                  "a menu cannot be an item; use a submenu");
        EXPECT_EQ(s.error("plugin:menu|append", {{"rid", item["rid"]}, {"items", json::array()}}),
                  "resource " + item_rid + " is a menu item, not a menu");
        // other is empty, so position 1 lies past its end.
        EXPECT_EQ(s.error("plugin:menu|insert", {{"rid", other["rid"]}, {"items", json::array()}, {"position", 1}}),
                  "position 1 is past the end of the menu (0 items)");
        EXPECT_EQ(s.error("plugin:menu|popup", {{"rid", sub["rid"]}}), "only a menu pops up, not a submenu");
        // Nothing of a refused call is left behind.
        EXPECT_EQ(s.value("plugin:menu|items", {{"rid", other["rid"]}}), json::array());

        EXPECT_EQ(s.error("plugin:menu|set_checked", {{"rid", item["rid"]}, {"value", true}}), "a menu item cannot be checked");
        EXPECT_EQ(s.error("plugin:menu|text", {{"rid", menu["rid"]}}), "a menu has no text");
        EXPECT_EQ(s.error("plugin:menu|set_icon", {{"rid", item["rid"]}, {"icon", nullptr}}), "a menu item has no icon");
        EXPECT_EQ(s.error("plugin:menu|set_accelerator", {{"rid", item["rid"]}, {"accelerator", "Ctrl+Nope"}}),
                  "the accelerator \"Ctrl+Nope\" names an unknown key \"Nope\"");
        // A null accelerator is accepted and answers null.
        EXPECT_EQ(s.value("plugin:menu|set_accelerator", {{"rid", item["rid"]}, {"accelerator", nullptr}}), nullptr);
        EXPECT_EQ(s.error("plugin:menu|new", {{"kind", "Toolbar"}}), "unknown menu kind \"Toolbar\"");
        // An empty options object lacks the text a MenuItem needs.
        EXPECT_EQ(s.error("plugin:menu|new", {{"kind", "MenuItem"}, {"options", json::object()}}), "missing argument \"text\"");
        EXPECT_EQ(s.error("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Launch"}}}}),
                  "unknown predefined menu item \"Launch\"");

        // Moving an item: removed from one menu, it may join another.
        EXPECT_EQ(s.value("plugin:menu|remove_at", {{"rid", menu["rid"]}, {"position", 0}}),
                  (json{{"rid", item["rid"]}, {"id", item["id"]}, {"kind", "MenuItem"}}));
        EXPECT_EQ(s.value("plugin:menu|remove_at", {{"rid", menu["rid"]}, {"position", 0}}), nullptr);
        // Once out of its menu, the item may join other.
        EXPECT_EQ(s.value("plugin:menu|prepend", {{"rid", other["rid"]}, {"items", {item["rid"]}}}), nullptr);
        // remove checks membership: item now belongs to other, not menu.
        EXPECT_EQ(s.error("plugin:menu|remove", {{"rid", menu["rid"]}, {"item", item["rid"]}}),
                  "menu item " + item_rid + " is not in this menu");
        EXPECT_EQ(s.value("plugin:menu|remove", {{"rid", other["rid"]}, {"item", item["rid"]}}), nullptr);

        EXPECT_EQ(s.value("plugin:menu|set_text", {{"rid", sub["rid"]}, {"text", "Renamed"}}), nullptr);
        EXPECT_EQ(s.value("plugin:menu|text", {{"rid", sub["rid"]}}), "Renamed");

        for (const char* role : {"set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
            EXPECT_EQ(s.value(std::string("plugin:menu|") + role, {{"rid", menu["rid"]}}), nullptr) << role;
            // Each role setter accepts a Menu and refuses a menu item. call is used so the refusal
            // is checked without matching its message.
            EXPECT_FALSE(s.call(std::string("plugin:menu|") + role, {{"rid", item["rid"]}}).has_value()) << role;
        }

        // The default menu has two groups: "Edit", holding seven items, and "Window".
        const json fallback = s.value("plugin:menu|create_default");
        const json groups = s.value("plugin:menu|items", {{"rid", fallback["rid"]}});
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(s.value("plugin:menu|text", {{"rid", groups[0]["rid"]}}), "Edit");
        EXPECT_EQ(s.value("plugin:menu|items", {{"rid", groups[0]["rid"]}}).size(), 7u);
        EXPECT_EQ(s.value("plugin:menu|text", {{"rid", groups[1]["rid"]}}), "Window");
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
