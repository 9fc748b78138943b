// Tray icons through the command handlers: with the indicator library and a session bus the icon is
// an object on the bus with its picture in a private folder; without the library only making a
// tray icon fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "commands_harness.hpp"
#include "gtk/commands/indicator_library.hpp"
#include "gtk/commands/resource_table.hpp"
#include "gtk/commands/tray_icon.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;
namespace fs = std::filesystem;

constexpr const char* item_root = "/org/ayatana/NotificationItem";

// Standard output of gdbus, or "" when it fails.
std::string gdbus(std::vector<std::string> args) {
    // The call has ten seconds to finish; a timeout or a non-zero exit yields "".
    test_support::child_process tool(test_support::launch_options{.program = "gdbus", .args = std::move(args)});
    auto status = tool.wait(10s);
    return status && status->exited_with(0) ? tool.stdout_text() : "";
}

// gdbus's answer to GetConnectionUnixProcessID for this process: the id as the bus daemon sees it,
// which is not getpid() when the test runs in a PID namespace of its own.
const std::string& own_pid_answer() {
    // Worked out once per process by the static initialiser, then reused by every own_bus_names
    // call.
    static const std::string answer = [] {
        const std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), &g_object_unref);
        // Without a session bus, the fallback imitates gdbus's printed form with the local
        // getpid().
        if (!bus) return "(uint32 " + std::to_string(::getpid()) + ",)";
        const std::string told = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                        g_dbus_connection_get_unique_name(bus.get())});
        // Only the first line is kept, which drops the trailing newline of gdbus's output.
        return told.substr(0, told.find('\n'));
    }();
    return answer;
}

// The unique names on the session bus that belong to this process (GLib and the indicator library
// may each hold a connection of their own).
std::vector<std::string> own_bus_names() {
    const std::string listed = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
    std::vector<std::string> out;
    // Unique connection names start with ':' and appear quoted in gdbus's printed array; the regex
    // skips well-known names.
    const std::regex unique(R"('(:[0-9.]+)')");
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), unique); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const std::string pid = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                       "/org/freedesktop/DBus", "--method",
                                       "org.freedesktop.DBus.GetConnectionUnixProcessID", name});
        // The match covers the whole "(uint32 N,)" text, so for example "(uint32 12,)" is not
        // found inside "(uint32 123,)".
        if (pid.find(own_pid_answer()) != std::string::npos) out.push_back(name);
    }
    return out;
}

// The connection that exports an indicator, and the child node under item_root that holds it.
struct exported_item {
    std::string bus_name;
    std::string node;
};

// The indicators this process exports.
std::vector<exported_item> exported_items() {
    std::vector<exported_item> out;
    // gdbus introspect lists each child object as a line "node <name>"; every such name becomes
    // one exported_item.
    const std::regex node(R"(node (\w+))");
    for (const auto& name : own_bus_names()) {
        const std::string report = gdbus({"introspect", "--session", "--dest", name, "--object-path", item_root});
        for (auto it = std::sregex_iterator(report.begin(), report.end(), node); it != std::sregex_iterator(); ++it)
            out.push_back({name, (*it)[1]});
    }
    return out;
}

std::string item_property(const exported_item& item, const std::string& property) {
    // Reads one StatusNotifierItem property through the standard Properties interface; callers
    // search the printed reply for the expected value.
    return gdbus({"call", "--session", "--dest", item.bus_name, "--object-path", std::string(item_root) + "/" + item.node,
                  "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", property});
}

// Looks the icon up on the main thread; the result is null when the rid is missing or belongs to a
// resource of another kind.
std::shared_ptr<fw::detail::commands::tray_icon> tray_of(const gui::command_session& s, const json& rid) {
    std::shared_ptr<fw::detail::commands::tray_icon> tray;
    s.on_main([&] {
        auto found = fw::detail::commands::resources_of(s.app()).get<fw::detail::commands::tray_icon>(
            rid.get<std::uint32_t>(), "tray icon");
        if (found) tray = *found;
    });
    return tray;
}

// Every body the recording page posted to "/event" is parsed as JSON, in the order the server
// returns them.
std::vector<fw::json> events(const gui::page_server& server) {
    std::vector<fw::json> out;
    for (const auto& body : server.posted("/event")) out.push_back(fw::json::parse(body));
    return out;
}

TEST(TrayCommands, AnIconIsAnObjectOnTheBusWithItsPictureInAPrivateFolder) {
    gui::isolated_session session;
    test_support::temp_dir temp;
    // TMPDIR is pointed at the temp directory, so the icon's private folder is created inside it
    // and its parent can be checked.
    test_support::scoped_env tmpdir("TMPDIR", temp.path().string());
    gui::page_server server({{"/page", {.body = gui::recording_page}}});
    const int status = gui::run_command_test({.window = {.label = "main", .inner_size = {200, 100}}, .server = &server},
                                             [&](gui::command_session& s) {
        // Nothing below can export an indicator without a session bus address.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run the test under dbus-run-session";
        // A 16x16 RGBA picture needs 16*16*4 = 1024 channel values, and here all of them are 90.
        const json picture = s.value("plugin:image|new", {{"rgba", json(std::vector<int>(16 * 16 * 4, 90))}, {"width", 16}, {"height", 16}});
        const json quit = s.value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "quit"}, {"text", "Quit"}}}});
        const json menu = s.value("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {quit["rid"]}}}}});

        const json made = s.value("plugin:tray|new", {{"id", "main-tray"}, {"icon", picture}, {"menu", menu["rid"]},
                                                      {"tooltip", "Tip"}, {"title", "Label"}});
        ASSERT_TRUE(made.is_object()) << made;
        EXPECT_EQ(made["id"], "main-tray");
        EXPECT_EQ(s.value("plugin:tray|get_by_id", {{"id", "main-tray"}}), made["rid"]);
        EXPECT_EQ(s.value("plugin:tray|get_by_id", {{"id", "other"}}), nullptr);
        // A second icon under an id already taken is refused.
        EXPECT_EQ(s.error("plugin:tray|new", {{"id", "main-tray"}}), "a tray icon with the id \"main-tray\" exists already");

        // Exporting happens asynchronously on the bus, so the check polls until exactly one item
        // of this process appears.
        ASSERT_TRUE(test_support::wait_until([&] { return exported_items().size() == 1; }, 10s))
            << "the indicator did not appear on the bus";
        const exported_item item = exported_items().front();
        EXPECT_EQ(item.node, "com_example_harness_tray_1");
        // The tooltip text, not the title "Label", is what the item's Title property reports.
        EXPECT_NE(item_property(item, "Title").find("'Tip'"), std::string::npos);
        EXPECT_NE(item_property(item, "Status").find("'Active'"), std::string::npos);

        auto tray = tray_of(s, made["rid"]);
        ASSERT_NE(tray, nullptr);
        const auto first_file = tray->icon_file();
        ASSERT_TRUE(first_file.has_value());
        // The picture file sits in a per-icon folder whose parent has to be TMPDIR.
        const fs::path private_folder = first_file->parent_path();
        EXPECT_EQ(private_folder.parent_path(), temp.path());
        struct stat info{};
        ASSERT_EQ(::stat(private_folder.c_str(), &info), 0);
        // Only the permission bits are compared: owner read, write and search, and nothing for
        // group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::is_regular_file(*first_file));
        EXPECT_NE(item_property(item, "IconThemePath").find(private_folder.string()), std::string::npos);
        // The bus item names the picture by file stem inside the theme path, so a tray host can
        // find the file through the two properties together.
        EXPECT_NE(item_property(item, "IconName").find(first_file->stem().string()), std::string::npos);

        // A click on the menu's item in the tray host arrives as the dbusmenu event "clicked".
        const std::string menu_path = std::string(item_root) + "/" + item.node + "/Menu";
        // GetLayout with parent 0, depth -1 and an empty property list asks for the whole menu
        // tree with all its properties.
        const std::string layout = gdbus({"call", "--session", "--dest", item.bus_name, "--object-path", menu_path, "--method",
                                          "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"});
        std::smatch quit_entry;
        // The regex captures the numeric dbusmenu id of the entry whose label is Quit.
        ASSERT_TRUE(std::regex_search(layout, quit_entry, std::regex(R"(\((\d+), \{[^}]*'label': <'Quit'>)"))) << layout;
        // The dbusmenu Event call takes the id, the event name, a variant payload and a timestamp;
        // non-empty output means gdbus got a reply.
        EXPECT_FALSE(gdbus({"call", "--session", "--dest", item.bus_name, "--object-path", menu_path, "--method",
                            "com.canonical.dbusmenu.Event", "--", quit_entry[1], "clicked", "<int32 0>", "0"})
                         .empty());
        ASSERT_TRUE(test_support::wait_until([&] { return !events(server).empty(); }, 10s));
        // The click reaches the page as exactly one menu event that carries the item's own id and
        // rid.
        EXPECT_EQ(events(server), std::vector<json>{(json{{"name", "fw://menu-event"},
                                                          {"payload", {{"id", "quit"}, {"rid", quit["rid"]}}}})});

        s.value("plugin:tray|set_visible", {{"rid", made["rid"]}, {"value", false}});
        // A hidden icon stays exported but reports the Passive status.
        EXPECT_TRUE(test_support::wait_until([&] { return item_property(item, "Status").find("'Passive'") != std::string::npos; }, 5s));
        // Both settings are accepted with a null result; the bus properties are not checked for
        // them.
        EXPECT_EQ(s.value("plugin:tray|set_icon_as_template", {{"rid", made["rid"]}, {"value", true}}), nullptr);
        EXPECT_EQ(s.value("plugin:tray|set_show_menu_on_left_click", {{"rid", made["rid"]}, {"value", false}}), nullptr);

        // Another folder: the picture moves there, the old file goes.
        const fs::path chosen = temp / "chosen";
        fs::create_directory(chosen);
        EXPECT_EQ(s.value("plugin:tray|set_temp_dir_path", {{"rid", made["rid"]}, {"path", chosen.string()}}), nullptr);
        ASSERT_TRUE(tray->icon_file().has_value());
        EXPECT_EQ(tray->icon_file()->parent_path(), chosen);
        EXPECT_TRUE(fs::is_regular_file(*tray->icon_file()));
        // Moving to the new folder deletes the previous picture file.
        EXPECT_FALSE(fs::exists(*first_file));
        EXPECT_EQ(s.error("plugin:tray|set_temp_dir_path", {{"rid", made["rid"]}, {"path", "relative/dir"}}),
                  "the tray icon folder must be an absolute path");
        // set_menu checks the resource's kind, so a menu item's rid is refused where a menu is
        // expected.
        EXPECT_EQ(s.error("plugin:tray|set_menu", {{"rid", made["rid"]}, {"menu", quit["rid"]}}),
                  "resource " + quit["rid"].dump() + " is a menu item, not a menu");

        const fs::path moved = *tray->icon_file();
        // With the test's reference dropped, removing the icon leaves no other owner, so the file
        // checks that follow see its cleanup.
        s.on_main([&, held = std::move(tray)]() mutable { held.reset(); });  // only the table holds it now
        EXPECT_EQ(s.value("plugin:tray|remove_by_id", {{"id", "main-tray"}}), nullptr);
        EXPECT_FALSE(fs::exists(moved));
        EXPECT_FALSE(fs::exists(private_folder));
        // Removal consumes the id, so a second removal is refused.
        EXPECT_EQ(s.error("plugin:tray|remove_by_id", {{"id", "main-tray"}}), "no tray icon has the id \"main-tray\"");
        // Unexporting from the bus is also asynchronous and is polled for.
        EXPECT_TRUE(test_support::wait_until([&] { return exported_items().empty(); }, 10s));
    });
    EXPECT_EQ(status, 0);
}

TEST(TrayCommands, WithoutTheLibraryOnlyMakingAnIconFails) {
    gui::isolated_session session;
    test_support::temp_dir temp;
    test_support::scoped_env tmpdir("TMPDIR", temp.path().string());
    const int status = gui::run_command_test({.window = {.label = "main", .inner_size = {200, 100}}}, [&](gui::command_session& s) {
        // The library name is switched on the main thread before the first tray command, so
        // loading is attempted with a name that cannot be found.
        s.on_main([&] { fw::detail::commands::set_indicator_library_name(s.app(), "libayatana-appindicator3-absent.so.1"); });
        const std::string refusal = s.error("plugin:tray|new", {{"id", "t"}});
        // rfind with position 0 is a prefix test; the loader's own reason follows the fixed text.
        EXPECT_EQ(refusal.rfind("tray icons need libayatana-appindicator3-absent.so.1, which cannot be loaded: ", 0), 0u)
            << refusal;
        // A second attempt, even with no arguments at all, is refused again, so the failed load is
        // not remembered as a success.
        EXPECT_FALSE(s.call("plugin:tray|new").has_value());  // tried again, refused again
        // The refused creation left no icon registered under its id.
        EXPECT_EQ(s.value("plugin:tray|get_by_id", {{"id", "t"}}), nullptr);
        // Commands that do not need the library still work.
        const json menu = s.value("plugin:menu|new", {{"kind", "Menu"}});
        EXPECT_TRUE(menu.is_object());
        EXPECT_EQ(s.value("plugin:window|title"), "main");
        // No fw-tray- entry in TMPDIR shows that the refused creation made no picture folder.
        for (const auto& entry : fs::directory_iterator(temp.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("fw-tray-")) << entry.path();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
