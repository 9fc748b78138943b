/*
 * Checks the shell's IPC access policy two ways: the built IpcPolicy is compared field by field
 * with a table written out here, and the same policy is loaded into a fw::acl::checker to see
 * which commands, page origins and window labels it lets through. policy() and checker() are each
 * built once on first use and shared by every test. call() sends one request with the given label,
 * "overlay" by default. The opener test feeds the checker's resolved scope to check_url_open to
 * see which links may be opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fw/acl.hpp>
#include <fw/url_open_scope.hpp>

#include "config/ipc_policy.hpp"

namespace tornavel {
namespace {

// Written out independently of the policy's own table, in byte order.
const std::vector<std::string> granted_commands = {
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|center",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_always_on_top",
    "plugin:window|set_focus",
    "plugin:window|set_ignore_cursor_events",
    "plugin:window|set_position",
    "plugin:window|set_resizable",
    "plugin:window|set_size",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

const IpcPolicy& policy() {
    // A function-local static is initialised once, on the first call, and reused by every later
    // test.
    static const IpcPolicy built = build_ipc_policy();
    return built;
}

// Built from a fresh build_ipc_policy() rather than from policy(); a failed create is turned into
// an exception so any test using the checker fails with its message.
const fw::acl::checker& checker() {
    static const fw::acl::checker made = [] {
        auto c = fw::acl::checker::create(build_ipc_policy());
        if (!c) throw std::runtime_error(c.error().message);
        return std::move(*c);
    }();
    return made;
}

fw::acl::page_origin remote_page(std::string_view address) {
    auto parsed = fw::url::parse(address);
    // A test address that does not parse throws, so a typo fails the test outright.
    if (!parsed) throw std::runtime_error("test address does not parse: " + std::string(address));
    return fw::acl::page_origin::remote(std::move(*parsed));
}

fw::result<fw::acl::access> call(std::string_view command, const fw::acl::page_origin& origin,
                                 std::string_view window = "overlay") {
    // The window label is passed twice in the request; the default "overlay" is the only window
    // the grants name.
    return checker().check({command, window, window, origin});
}

TEST(IpcPolicy, GrantsExactlyTheTableInByteOrder) {
    // Pins the size, so entries dropped from both the table and the policy at once still fail
    // here.
    ASSERT_EQ(granted_commands.size(), 102u);
    EXPECT_TRUE(std::is_sorted(granted_commands.begin(), granted_commands.end()));
    std::vector<std::string> names;
    // Names are collected in policy().allowed's own iteration order, so this also checks that this
    // order matches the sorted table.
    for (const auto& [name, grants] : policy().allowed) names.push_back(name);
    EXPECT_EQ(names, granted_commands);
}

TEST(IpcPolicy, EveryCommandHasTheThreeOverlayGrants) {
    for (const auto& [name, grants] : policy().allowed) {
        SCOPED_TRACE(name);
        ASSERT_EQ(grants.size(), 3u);
        EXPECT_TRUE(grants[0].origin.is_local());
        EXPECT_EQ(grants[1].origin.pattern_text(), "http://127.0.0.1:8420/*");
        EXPECT_EQ(grants[2].origin.pattern_text(), "http://127.0.0.1:8421/*");
        // Every grant names only the "overlay" window and no webview pattern. Only open_url
        // carries a scope, with id 1, the id OneSiteScopeAndNothingElse looks up.
        for (const CommandGrant& grant : grants) {
            ASSERT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_EQ(grant.window_patterns[0].text(), "overlay");
            EXPECT_TRUE(grant.webview_patterns.empty());
            const std::optional<std::uint64_t> expected_scope =
                name == "plugin:opener|open_url" ? std::optional<std::uint64_t>(1) : std::nullopt;
            EXPECT_EQ(grant.scope_id, expected_scope);
        }
    }
}

TEST(IpcPolicy, OneSiteScopeAndNothingElse) {
    const std::string site = "https://" + std::string(website_host());
    ASSERT_EQ(policy().command_scopes.size(), 1u);
    const UrlScope& scope = policy().command_scopes.at(1);
    EXPECT_EQ(scope.allow, (std::vector<fw::json>{fw::json{{"url", site + "/*"}}, fw::json{{"url", site}}}));
    EXPECT_TRUE(scope.deny.empty());
    // Nothing is denied, there is no global scope and app commands go unchecked: the policy
    // consists only of allowed plugin commands.
    EXPECT_TRUE(policy().denied.empty());
    EXPECT_TRUE(policy().global_scopes.empty());
    EXPECT_FALSE(policy().check_app_commands);
}

TEST(IpcPolicy, EveryGrantedCommandIsAllowedFromTheOverlayPages) {
    const std::vector<fw::acl::page_origin> origins = {
        fw::acl::page_origin::local(),
        remote_page("http://127.0.0.1:8420/overlay"),
        remote_page("http://127.0.0.1:8420/overlay?lang=en#settings"),
        remote_page("http://127.0.0.1:8420/"),
        remote_page("http://127.0.0.1:8421/overlay"),
        remote_page("http://127.0.0.1:8421/overlay?x=1#y"),
    };
    for (const std::string& name : granted_commands)
        for (const auto& origin : origins) {
            const auto result = call(name, origin);
            EXPECT_TRUE(result) << name << " from " << (origin.is_local() ? "local" : origin.page_url()->href());
        }
}

TEST(IpcPolicy, EveryCommandIsRefusedFromOtherOriginsAndWindows) {
    // Each origin differs from a granted one in a single part: port 9000, the name localhost,
    // https, no port, or the IPv6 loopback.
    const std::vector<fw::acl::page_origin> foreign = {
        remote_page("http://127.0.0.1:9000/overlay"),  remote_page("http://localhost:8420/overlay"),
        remote_page("https://127.0.0.1:8420/overlay"), remote_page("http://127.0.0.1/overlay"),
        remote_page("http://[::1]:8420/overlay"),
    };
    for (const std::string& name : granted_commands) {
        for (const auto& origin : foreign) {
            const auto result = call(name, origin);
            ASSERT_FALSE(result) << name << " from " << origin.page_url()->href();
            EXPECT_EQ(result.error().message, "Command " + name + " not allowed by ACL");
        }
        // Right origin, wrong window: "settings" is refused, and so is "Overlay", so window labels
        // are compared with case.
        EXPECT_FALSE(call(name, fw::acl::page_origin::local(), "settings")) << name;
        EXPECT_FALSE(call(name, remote_page("http://127.0.0.1:8420/overlay"), "Overlay")) << name;
    }
}

TEST(IpcPolicy, NamesMatchExactlyCaseIncluded) {
    const auto overlay_page = remote_page("http://127.0.0.1:8420/overlay");
    for (std::string name : granted_commands) {
        const std::size_t bar = name.find('|');
        // Uppercases the first letter after '|' by ASCII offset; every table entry has a lowercase
        // letter there, so "plugin:window|close" becomes "plugin:window|Close".
        name[bar + 1] = static_cast<char>(name[bar + 1] - 'a' + 'A');
        EXPECT_FALSE(call(name, overlay_page)) << name;
        EXPECT_FALSE(call(name, fw::acl::page_origin::local())) << name;
    }
    // Changing case in the plugin prefix or in the plugin's name is refused as well.
    EXPECT_FALSE(call("Plugin:window|close", overlay_page));
    EXPECT_FALSE(call("plugin:Window|close", overlay_page));
}

TEST(IpcPolicy, RefusesTheCommandsItDoesNotGrant) {
    // Commands of the same plugins, plus a few others, that the table leaves out; each must be
    // refused with the ACL message from every origin the grants do allow.
    const std::vector<std::string> refused = {
        "plugin:dialog|message",
        "plugin:dialog|open",
        "plugin:dialog|save",
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|download_and_install",
        "plugin:updater|install",
        "plugin:opener|open_path",
        "plugin:opener|reveal_item_in_dir",
        "plugin:window|create",
        "plugin:window|destroy",
        "plugin:window|hide",
        "plugin:window|show",
        "plugin:window|minimize",
        "plugin:window|maximize",
        "plugin:window|set_title",
        "plugin:window|set_decorations",
        "plugin:window|set_fullscreen",
        "plugin:app|exit",
        "plugin:webview|create_webview_window",
        "plugin:webview|webview_close",
    };
    const std::vector<fw::acl::page_origin> origins = {fw::acl::page_origin::local(),
                                                       remote_page("http://127.0.0.1:8420/overlay"),
                                                       remote_page("http://127.0.0.1:8421/overlay")};
    for (const std::string& name : refused)
        for (const auto& origin : origins) {
            const auto result = call(name, origin);
            ASSERT_FALSE(result) << name;
            EXPECT_EQ(result.error().message, "Command " + name + " not allowed by ACL");
        }
}

TEST(IpcPolicy, CommandsWithoutThePluginPrefixAreCheckedForRemotePages) {
    const auto overlay_page = remote_page("http://127.0.0.1:8420/overlay");
    // Names without the "plugin:" prefix are refused for a remote page with the same message,
    // although the policy lists none of them.
    for (std::string_view name : {"window|close", "open_url", "greet"}) {
        const auto result = call(name, overlay_page);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message, "Command " + std::string(name) + " not allowed by ACL");
    }
    // Local pages are not checked for them; the shell registers none, so none would run.
    const auto local = call("greet", fw::acl::page_origin::local());
    ASSERT_TRUE(local);
    // checked is false: the local call was let through without any ACL check.
    EXPECT_FALSE(local->checked);
}

// One link to try: the URL, the optional program to open it with, and whether opening must
// succeed.
struct open_row {
    std::string url;
    std::optional<std::string> with;
    bool opened;
};

TEST(IpcPolicy, TheUrlOpenerOpensOnlyTheWebSite) {
    const std::string host(website_host());
    // Only https URLs that are the bare host or host followed by '/' open. http, a query or
    // fragment right after the host, an explicit port (even 443), subdomains, lookalike hosts,
    // other schemes and naming any program all fail.
    const std::vector<open_row> rows = {
        {"https://" + host, std::nullopt, true},
        {"https://" + host + "/", std::nullopt, true},
        {"https://" + host + "/download", std::nullopt, true},
        {"https://" + host + "/docs/guide/start?lang=en#top", std::nullopt, true},
        {"http://" + host + "/", std::nullopt, false},
        {"https://" + host + "?x", std::nullopt, false},
        {"https://" + host + "#x", std::nullopt, false},
        {"https://" + host + ":443/", std::nullopt, false},
        {"https://" + host + ":8443/", std::nullopt, false},
        {"https://downloads." + host + "/", std::nullopt, false},
        {"https://" + host + ".example/", std::nullopt, false},
        {"https://example.com/", std::nullopt, false},
        {"mailto:support@" + host, std::nullopt, false},
        {"tel:+15550100", std::nullopt, false},
        {"https://" + host + "/", std::string("firefox"), false},
        {"https://" + host, std::string("xdg-open"), false},
    };
    const std::vector<fw::acl::page_origin> origins = {fw::acl::page_origin::local(),
                                                       remote_page("http://127.0.0.1:8420/overlay"),
                                                       remote_page("http://127.0.0.1:8421/overlay")};
    for (const auto& origin : origins) {
        // open_url must be allowed from each overlay origin with exactly one grant, whose resolved
        // scope is then applied to every row.
        const auto access = call("plugin:opener|open_url", origin);
        ASSERT_TRUE(access);
        ASSERT_EQ(access->grants.size(), 1u);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.url + (r.with ? " with " + *r.with : ""));
            const auto opened = fw::acl::check_url_open(
                r.url, r.with ? std::optional<std::string_view>(*r.with) : std::nullopt, access->resolved_scope);
            EXPECT_EQ(opened.has_value(), r.opened);
            if (!opened) {
                // A refused link reports the URL, followed by " with <program>" when one was
                // given.
                EXPECT_EQ(opened.error().message,
                          "Not allowed to open url " + r.url + (r.with ? " with " + *r.with : std::string()));
            }
        }
    }
    // From another port the open command itself is refused, links included.
    EXPECT_FALSE(call("plugin:opener|open_url", remote_page("http://127.0.0.1:9000/overlay")));
}

}  // namespace
}  // namespace tornavel
