/*
 * Builds the access policy from a table of plug-in command names. Each name becomes
 * "plugin:<plugin>|<command>" and gets one grant per origin: the local origin plus the two
 * loopback patterns, each limited to the window labelled overlay. The opener's open_url grants
 * also point at a scope id, and that scope admits only the web site's root and the paths beneath
 * it. Patterns are compiled before any grant is built, and a compile failure throws, so a bad
 * pattern stops context building.
 */
#include "config/ipc_policy.hpp"

#include <array>
#include <cstdint>
#include <ranges>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tornavel {
namespace {

// One row per plug-in, its command names separated by spaces: each module's default set, plus the
// window actions (center ... start_dragging) and the URL opener's open command granted by themselves.
struct plugin_commands {
    // The plug-in name as it appears between "plugin:" and "|".
    std::string_view plugin;
    // Names must be separated by exactly one space, because a doubled, leading or trailing space
    // splits off an empty name.
    std::string_view commands;
};

constexpr std::array<plugin_commands, 10> granted = {{
    {"app",
     "bundle_type framework_version identifier name register_listener remove_listener supports_multiple_windows "
     "version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text"},
    {"opener", "open_url"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors center close current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier set_always_on_top "
     "set_focus set_ignore_cursor_events set_position set_resizable set_size start_dragging theme title"},
}};

constexpr std::string_view overlay_window = "overlay";
constexpr std::array<std::string_view, 2> loopback_origins = {"http://127.0.0.1:8420/*", "http://127.0.0.1:8421/*"};
constexpr std::string_view url_opener_command = "plugin:opener|open_url";
// The key under which the site scope is stored in command_scopes. The opener grants refer to it by
// this same value.
constexpr std::uint64_t site_scope_id = 1;

// Unlike remote_origin, this builds the message itself and quotes the pattern text.
fw::label_pattern window_pattern(std::string_view text) {
    auto compiled = fw::label_pattern::compile(text);
    if (!compiled)
        throw std::runtime_error("cannot compile the window pattern \"" + std::string(text) +
                                 "\": " + compiled.error().message);
    return std::move(*compiled);
}

fw::acl::grant_origin remote_origin(std::string_view pattern) {
    auto compiled = fw::acl::grant_origin::remote(pattern);
    // The framework's message names the pattern.
    if (!compiled) throw std::runtime_error("cannot compile the IPC policy's " + compiled.error().message);
    return std::move(*compiled);
}

}  // namespace

// The macro is a compile-time string, so the view refers to static storage.
std::string_view website_host() { return TORNAVEL_WEBSITE_HOST; }

IpcPolicy build_ipc_policy() {
    // Compiled once; every grant holds a copy, and copies share the compiled form.
    const fw::label_pattern overlay = window_pattern(overlay_window);
    // The local origin comes first, then the loopback patterns in table order. Every command's
    // grants follow this order.
    std::vector<fw::acl::grant_origin> origins{fw::acl::grant_origin::local()};
    for (std::string_view pattern : loopback_origins) origins.push_back(remote_origin(pattern));

    IpcPolicy policy;
    for (const plugin_commands& row : granted) {
        // For example, the row {"event", "emit emit_to listen unlisten"} yields four entries,
        // "plugin:event|emit" through "plugin:event|unlisten", and each gets three grants.
        for (const auto word : std::views::split(row.commands, ' ')) {
            std::string name = "plugin:" + std::string(row.plugin) + "|" + std::string(std::string_view(word));
            std::vector<CommandGrant> grants;
            for (const fw::acl::grant_origin& origin : origins) {
                CommandGrant grant{origin, {overlay}, {}, std::nullopt};
                // Only the opener's command carries the scope, on all three of its grants. Every
                // other grant has no scope id.
                if (name == url_opener_command) grant.scope_id = site_scope_id;
                grants.push_back(std::move(grant));
            }
            policy.allowed.emplace(std::move(name), std::move(grants));
        }
    }

    const std::string site = "https://" + std::string(website_host());
    policy.command_scopes.emplace(site_scope_id,
                                  UrlScope{{fw::json{{"url", site + "/*"}}, fw::json{{"url", site}}}, {}});
    policy.denied = {};
    policy.global_scopes = {};
    policy.check_app_commands = false;
    return policy;
}

}  // namespace tornavel
