// The command modules as the bridge sees them: exactly the granted wire names, and the path
// commands answering through their handlers (they need no window).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fw/app.hpp"
#include "fw/ipc.hpp"
#include "gtk/commands/core_commands.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using fw::json;

// The expected commands of each module, in alphabetical order. Each one is registered as
// "plugin:<module>|<command>".
const std::vector<std::pair<std::string, std::vector<std::string>>> modules{
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "center", "close", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
                "set_always_on_top", "set_focus", "set_ignore_cursor_events", "set_position", "set_resizable",
                "set_size", "start_dragging", "theme", "title"}},
};

// Checks that each listed wire name is present and that each is registered only once.
TEST(CommandSet, EveryModuleRegistersItsWireNamesOnce) {
    fw::ipc::command_registry registry;
    fw::detail::commands::register_core_commands(registry);
    std::size_t count = 0;
    for (const auto& [module, commands] : modules)
        for (const auto& command : commands) {
            // Builds the exact string the registry is keyed by, for example "plugin:path|join".
            const std::string wire = "plugin:" + module + "|" + command;
            EXPECT_NE(registry.find(wire), nullptr) << wire;
            // A second registration of the same name is refused by the registry.
            EXPECT_FALSE(registry.add(wire, [](fw::ipc::invoke_context, fw::ipc::reply) {})) << wire;
            ++count;
        }
    // The table itself holds 5+22+8+1+12+4+37 = 89 names, so a name added to it or dropped from it
    // changes this count.
    EXPECT_EQ(count, 89u);
    // Look-up is exact, so "Close" does not find "close".
    EXPECT_EQ(registry.find("plugin:window|Close"), nullptr);
    // Only the granted names are registered: "title" is in the table but "set_title" is not.
    EXPECT_EQ(registry.find("plugin:window|set_title"), nullptr);
}

// Registers only the path commands, into a fresh registry for each test.
class PathCommands : public testing::Test {
protected:
    PathCommands() { fw::detail::commands::register_path_commands(m_registry); }

    // The answer of one call: its value, or its error's message prefixed with "error: ".
    json call(const std::string& command, json args) {
        // A new context for each call. Its identifier names the app folder that resolve_directory
        // returns.
        fw::app_context context;
        context.config.identifier = "com.example.paths";
        const auto* handler = m_registry.find("plugin:path|" + command);
        // Returns a plain string so that a missing handler shows in the failing comparison and
        // cannot be mistaken for a real answer.
        if (!handler) return "no handler";
        // The handler answers through the reply callback. The optional stays empty if that
        // callback is not called before the handler returns.
        std::optional<fw::result<json>> answer;
        (*handler)(fw::ipc::invoke_context{.app = fw::detached_app(std::move(context)),
                                           .command = "plugin:path|" + command,
                                           .window = fw::window(nullptr),
                                           .webview_label = "main",
                                           .args = std::move(args),
                                           .scope = {}},
                   [&](fw::result<json> r) { answer = std::move(r); });
        if (!answer) return "no answer";
        // A success gives the value, and a failure gives "error: " plus the message, so one
        // EXPECT_EQ can compare either kind of answer.
        return *answer ? **answer : json("error: " + answer->error().message);
    }

    fw::ipc::command_registry m_registry;
};

TEST_F(PathCommands, AnswerWithTextsAndNameBadArguments) {
    EXPECT_EQ(call("basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), "b");
    // A null "ext" acts like no suffix to strip, so the extension is kept.
    EXPECT_EQ(call("basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}), "b.txt");
    EXPECT_EQ(call("dirname", {{"path", "/a/b"}}), "/a");
    // Only the last extension counts: "x.tar.gz" gives ".gz".
    EXPECT_EQ(call("extname", {{"path", "x.tar.gz"}}), ".gz");
    EXPECT_EQ(call("is_absolute", {{"path", "/x"}}), true);
    EXPECT_EQ(call("normalize", {{"path", "a/./b/.."}}), "a");
    // The joined path is normalized, so "a", "b", "../c" gives "a/c".
    EXPECT_EQ(call("join", {{"paths", {"a", "b", "../c"}}}), "a/c");
    EXPECT_EQ(call("resolve", {{"paths", {"/r", "s"}}}), "/r/s");

    // Each kind of bad argument has its own message naming the argument: missing, of the wrong
    // type, or a list holding a non-string.
    EXPECT_EQ(call("dirname", json::object()), "error: missing argument \"path\"");
    EXPECT_EQ(call("basename", {{"path", 4}}), "error: argument \"path\" must be a string");
    EXPECT_EQ(call("join", {{"paths", {"a", 1}}}), "error: argument \"paths\" must be a list of strings");
    EXPECT_EQ(call("join", {{"paths", "a"}}), "error: argument \"paths\" must be a list of strings");
}

TEST_F(PathCommands, ResolveDirectoryTakesANumberOrANameAndJoinsThePath) {
    test_support::temp_dir home;
    test_support::scoped_env set_home("HOME", home.path().string());
    test_support::scoped_env data("XDG_DATA_HOME", (home / "data").string());
    test_support::scoped_env runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string app_data = (home / "data" / "com.example.paths").string();

    // With this environment, number 15 resolves to the app data folder under XDG_DATA_HOME, named
    // after the context's identifier.
    EXPECT_EQ(call("resolve_directory", {{"directory", 15}}), app_data);
    // The relative path is normalized before it is joined, so "logs/../db.sqlite" becomes
    // "db.sqlite".
    EXPECT_EQ(call("resolve_directory", {{"directory", "AppLocalData"}, {"path", "logs/../db.sqlite"}}),
              app_data + "/db.sqlite");
    // Number 21 resolves to the home folder here, and an empty path adds nothing to it.
    EXPECT_EQ(call("resolve_directory", {{"directory", 21}, {"path", ""}}), home.path().string());
    // A number outside 1 to 23, or a name in the wrong case, is refused with the unknown value
    // quoted as given.
    EXPECT_EQ(call("resolve_directory", {{"directory", 24}}), "error: unknown base directory 24");
    EXPECT_EQ(call("resolve_directory", {{"directory", "appLocalData"}}), "error: unknown base directory \"appLocalData\"");
    // A non-integral number gets the type message, not the unknown-directory one.
    EXPECT_EQ(call("resolve_directory", {{"directory", 1.5}}),
              "error: argument \"directory\" must be a base directory number (1 to 23) or name");
    // The look-up error from locate is kept, with the directory's name put in front of it.
    EXPECT_EQ(call("resolve_directory", {{"directory", "Runtime"}}),
              "error: cannot resolve the Runtime directory: no runtime directory is set (XDG_RUNTIME_DIR)");
}

}  // namespace
