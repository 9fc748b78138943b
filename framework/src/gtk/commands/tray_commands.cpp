// plugin:tray — icons in the desktop's tray (StatusNotifierItem through libayatana-appindicator,
// loaded when the first icon is made; without it making an icon fails and nothing else changes).
// Every icon is a resource ("rid") with a text "id" (made up unless the page gives one).
//
//   new {"id"?: text, "icon"?: image rid, "menu"?: menu rid, "tooltip"?: text, "title"?: text,
//        "tempDirPath"?: text, "iconAsTemplate"?: boolean, "showMenuOnLeftClick"?: boolean}
//       -> {"rid": rid, "id": text}          shown at once; an error when the id is taken
//   get_by_id    {"id": text} -> rid | null
//   remove_by_id {"id": text} -> null        removes the icon (an error when none has that id)
//   set_icon     {"rid", "icon": image rid | null} -> null
//   set_icon_with_as_template {"rid", "icon": image rid | null, "asTemplate": boolean} -> null
//   set_icon_as_template {"rid", "value": boolean} -> null   template icons are a macOS notion:
//                                                            nothing changes here
//   set_menu     {"rid", "menu": menu rid | null} -> null    a "Menu" resource; its items' picks
//                                                            arrive as menu events
//   set_title    {"rid", "title": text | null} -> null       the label shown beside the icon
//   set_tooltip  {"rid", "tooltip": text | null} -> null     the icon's title, which tray hosts
//                                                            show as its tooltip
//   set_visible  {"rid", "value": boolean} -> null
//   set_show_menu_on_left_click {"rid", "value": boolean} -> null   kept, but tray hosts of this
//                                                            protocol open the menu on every click
//   set_temp_dir_path {"rid", "path": text | null} -> null   the folder the icon's picture is written
//                 to as PNG for the tray host to read: an existing absolute folder, or null for the
//                 icon's private folder (made 0700 in the temporary directory)
//
// The tray protocol reports no clicks on the icon itself: a click opens the menu, whose picks are
// menu events. Scrolling on the icon sends "fw://tray-event" (see core_commands.hpp).
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fw/ipc.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/image.hpp"
#include "gtk/commands/indicator_library.hpp"
#include "gtk/commands/menu_node.hpp"
#include "gtk/commands/page_resources.hpp"
#include "gtk/commands/tray_icon.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;
using tray_ptr = std::shared_ptr<tray_icon>;

// Object paths and file names take letters, digits and "_" only.
std::string bus_safe(std::string_view text) {
    std::string out;
    for (unsigned char ch : text) out += std::isalnum(ch) ? static_cast<char>(ch) : '_';
    return out;
}

tray_ptr tray_with_id(const invoke_context& c, std::string_view id, resource_id* rid = nullptr) {
    for (const auto& [entry_rid, object] : resources_of(c.app).entries()) {
        auto tray = std::dynamic_pointer_cast<tray_icon>(object);
        if (tray && tray->id() == id) {
            if (rid) *rid = entry_rid;
            return tray;
        }
    }
    return nullptr;
}

result<tray_ptr> tray_arg(const invoke_context& c) {
    auto rid = rid_arg(c.args);
    if (!rid) return std::unexpected(rid.error());
    return resources_of(c.app).get<tray_icon>(*rid, "tray icon");
}

result<std::shared_ptr<image_resource>> image_member(const invoke_context& c, const json& args, std::string_view key) {
    auto rid = optional_rid_arg(args, key);
    if (!rid) return std::unexpected(rid.error());
    if (!*rid) return std::shared_ptr<image_resource>();
    return resources_of(c.app).get<image_resource>(**rid, "image");
}

result<std::shared_ptr<menu_node>> menu_member(const invoke_context& c, const json& args, std::string_view key) {
    auto rid = optional_rid_arg(args, key);
    if (!rid) return std::unexpected(rid.error());
    if (!*rid) return std::shared_ptr<menu_node>();
    auto menu = resources_of(c.app).get<menu_node>(**rid, "menu");
    if (menu && (*menu)->kind != menu_kind::menu)
        return fail("resource " + std::to_string(**rid) + " is " + with_article((*menu)->kind_name()) + ", not a menu");
    return menu;
}

result<std::optional<std::filesystem::path>> folder_member(const json& args, std::string_view key) {
    auto path = optional_string_arg(args, key);
    if (!path) return std::unexpected(path.error());
    if (!*path) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(**path);
}

result<json> new_tray(const invoke_context& c) {
    auto id = optional_string_arg(c.args, "id");
    if (!id) return std::unexpected(id.error());
    if (*id && tray_with_id(c, **id)) return fail("a tray icon with the id \"" + **id + "\" exists already");
    auto icon = image_member(c, c.args, "icon");
    if (!icon) return std::unexpected(icon.error());
    auto menu = menu_member(c, c.args, "menu");
    if (!menu) return std::unexpected(menu.error());
    auto tooltip = optional_string_arg(c.args, "tooltip");
    if (!tooltip) return std::unexpected(tooltip.error());
    auto title = optional_string_arg(c.args, "title");
    if (!title) return std::unexpected(title.error());
    auto folder = folder_member(c.args, "tempDirPath");
    if (!folder) return std::unexpected(folder.error());
    auto as_template = optional_bool_arg(c.args, "iconAsTemplate");
    if (!as_template) return std::unexpected(as_template.error());
    auto left_click = optional_bool_arg(c.args, "showMenuOnLeftClick");
    if (!left_click) return std::unexpected(left_click.error());

    auto api = indicator_library(c.app);
    if (!api) return std::unexpected(api.error());

    // Stable from run to run, so that tray hosts can keep the icon's place.
    static unsigned made = 0;
    const std::string& identifier = c.app.context().config.identifier;
    const std::string indicator_id = bus_safe((identifier.empty() ? "app" : identifier) + "_tray_" + std::to_string(++made));
    auto tray = std::make_shared<tray_icon>(**api, indicator_id, c.app.path().temp_dir(), c.window.internal());
    if (!tray->indicator()) return fail("the tray library made no indicator");
    auto rid = add_page_resource(c, tray);
    if (!rid) return std::unexpected(rid.error());
    tray->name(*rid, id->value_or(std::to_string(*rid)));

    auto configured = [&]() -> result<void> {
        if (auto set = tray->set_icon_folder(std::move(*folder)); !set) return set;
        if (*icon)
            if (auto set = tray->set_icon(&(*icon)->image); !set) return set;
        if (*menu) tray->set_menu(std::move(*menu));
        if (*tooltip) tray->set_tooltip(*tooltip);
        if (*title) tray->set_title(*title);
        if (*left_click) tray->show_menu_on_left_click = **left_click;
        return {};
    }();
    if (!configured) {
        resources_of(c.app).close(*rid);
        return std::unexpected(configured.error());
    }
    return json{{"rid", *rid}, {"id", tray->id()}};
}

template <typename F>
ipc::command_handler on_tray(F act) {
    return ipc::sync_handler([act](const invoke_context& c) -> result<json> {
        auto tray = tray_arg(c);
        if (!tray) return std::unexpected(tray.error());
        auto done = act(c, **tray);
        if (!done) return std::unexpected(done.error());
        return json(nullptr);
    });
}

result<void> set_icon(const invoke_context& c, tray_icon& tray) {
    auto icon = image_member(c, c.args, "icon");
    if (!icon) return std::unexpected(icon.error());
    return tray.set_icon(*icon ? &(*icon)->image : nullptr);
}

}  // namespace

void register_tray_commands(ipc::command_registry& registry) {
    const auto add = [&registry](const char* name, ipc::command_handler handler) {
        registry.add(std::string("plugin:tray|") + name, std::move(handler));
    };
    add("new", ipc::sync_handler(new_tray));
    add("get_by_id", ipc::sync_handler([](const invoke_context& c) -> result<json> {
            auto id = string_arg(c.args, "id");
            if (!id) return std::unexpected(id.error());
            resource_id rid = 0;
            return tray_with_id(c, *id, &rid) ? json(rid) : json(nullptr);
        }));
    add("remove_by_id", ipc::sync_handler([](const invoke_context& c) -> result<json> {
            auto id = string_arg(c.args, "id");
            if (!id) return std::unexpected(id.error());
            resource_id rid = 0;
            if (!tray_with_id(c, *id, &rid)) return fail("no tray icon has the id \"" + *id + "\"");
            resources_of(c.app).close(rid);
            return json(nullptr);
        }));
    add("set_icon", on_tray(set_icon));
    add("set_icon_with_as_template", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            if (auto flag = bool_arg(c.args, "asTemplate"); !flag) return std::unexpected(flag.error());
            return set_icon(c, tray);
        }));
    add("set_icon_as_template", on_tray([](const invoke_context& c, tray_icon&) -> result<void> {
            if (auto flag = bool_arg(c.args, "value"); !flag) return std::unexpected(flag.error());
            return {};
        }));
    add("set_menu", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            auto menu = menu_member(c, c.args, "menu");
            if (!menu) return std::unexpected(menu.error());
            tray.set_menu(std::move(*menu));
            return {};
        }));
    add("set_title", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            auto title = optional_string_arg(c.args, "title");
            if (!title) return std::unexpected(title.error());
            tray.set_title(*title);
            return {};
        }));
    add("set_tooltip", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            auto tooltip = optional_string_arg(c.args, "tooltip");
            if (!tooltip) return std::unexpected(tooltip.error());
            tray.set_tooltip(*tooltip);
            return {};
        }));
    add("set_visible", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            auto value = bool_arg(c.args, "value");
            if (!value) return std::unexpected(value.error());
            tray.set_visible(*value);
            return {};
        }));
    add("set_show_menu_on_left_click", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            auto value = bool_arg(c.args, "value");
            if (!value) return std::unexpected(value.error());
            tray.show_menu_on_left_click = *value;
            return {};
        }));
    add("set_temp_dir_path", on_tray([](const invoke_context& c, tray_icon& tray) -> result<void> {
            auto folder = folder_member(c.args, "path");
            if (!folder) return std::unexpected(folder.error());
            return tray.set_icon_folder(std::move(*folder));
        }));
}

}  // namespace fw::detail::commands
