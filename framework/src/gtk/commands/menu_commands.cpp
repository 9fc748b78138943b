// plugin:menu — menus that pages build and pop up, or hand to a tray icon. Every menu, submenu and
// item is a resource ("rid"); an item also has a text "id" that the menu event reports (the rid as
// text unless the page gave one). Item = {"rid": rid, "id": text, "kind": Kind}.
// Kind: "Menu" | "Submenu" | "MenuItem" | "Check" | "Icon" | "Predefined".
//
//   new {"kind": Kind, "options"?: {...}} -> {"rid": rid, "id": text}
//     Menu:       {"id"?, "items"?: [rid], "enabled"?: boolean}
//     Submenu:    {"id"?, "text": text, "enabled"?, "items"?: [rid], "icon"?: image rid}
//     MenuItem:   {"id"?, "text": text, "enabled"?, "accelerator"?: text}
//     Check:      {"id"?, "text": text, "enabled"?, "checked"?: boolean, "accelerator"?}
//     Icon:       {"id"?, "text": text, "enabled"?, "accelerator"?, "icon"?: image rid}
//     Predefined: {"id"?, "item": "Separator" | "Copy" | "Cut" | "Paste" | "SelectAll" | "Undo" |
//                  "Redo" | "CloseWindow" | "Minimize" | "Maximize", "text"?: text}
//     "enabled" defaults to true, "checked" to false; accelerators as in accelerator.hpp (shown
//     beside the text). An item goes into one menu at a time.
//   create_default {} -> {"rid", "id"}   a menu with the submenus "Edit" (Undo, Redo, Cut, Copy,
//                                        Paste, Select All) and "Window" (Minimize, Maximize, Close Window)
//   append   {"rid": menu, "items": [rid]} -> null
//   prepend  {"rid": menu, "items": [rid]} -> null
//   insert   {"rid": menu, "items": [rid], "position": integer} -> null   before the item at position
//   remove   {"rid": menu, "item": rid} -> null
//   remove_at {"rid": menu, "position": integer} -> Item | null   null when nothing is there
//   items    {"rid": menu} -> [Item]
//   get      {"rid": menu, "id": text} -> Item | null   searched through the submenus too
//   popup    {"rid": menu, "label"?: window label, "at"?: Position} -> null
//              shows a "Menu" over the calling (or named) window, at "at" (inside the window's
//              inner area) or else at the pointer
//   text / set_text         {"rid", "text"?} -> text / null         items and submenus
//   is_enabled / set_enabled {"rid", "value"?} -> boolean / null
//   is_checked / set_checked {"rid", "value"?} -> boolean / null     "Check" items only
//   set_accelerator {"rid", "accelerator": text | null} -> null
//   set_icon        {"rid", "icon": image rid | null} -> null        "Icon" items and submenus
//   set_as_app_menu, set_as_window_menu, set_as_help_menu_for_nsapp, set_as_windows_menu_for_nsapp
//     {"rid": menu, ...} -> null: application, window and help menus belong to macOS and Windows;
//     here the menu is checked and nothing else happens.
//
// A user's pick of an item sends "fw://menu-event" {"id", "rid"} to the page of the window whose
// page created the item (see core_commands.hpp); predefined items act instead.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fw/ipc.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/command_target.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/image.hpp"
#include "gtk/commands/menu_node.hpp"
#include "gtk/commands/page_resources.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;
using node_ptr = std::shared_ptr<menu_node>;

result<node_ptr> node_arg(const invoke_context& c, std::string_view key = "rid") {
    auto rid = rid_arg(c.args, key);
    if (!rid) return std::unexpected(rid.error());
    return resources_of(c.app).get<menu_node>(*rid, "menu item");
}

result<node_ptr> container_arg(const invoke_context& c) {
    auto rid = rid_arg(c.args);
    if (!rid) return std::unexpected(rid.error());
    auto node = resources_of(c.app).get<menu_node>(*rid, "menu");
    if (node && !(*node)->is_container())
        return fail("resource " + std::to_string(*rid) + " is " + with_article((*node)->kind_name()) + ", not a menu");
    return node;
}

result<std::vector<node_ptr>> nodes_arg(const invoke_context& c, const json& args, std::string_view key) {
    auto rids = rid_list_arg(args, key);
    if (!rids) return std::unexpected(rids.error());
    std::vector<node_ptr> nodes;
    for (auto rid : *rids) {
        auto node = resources_of(c.app).get<menu_node>(rid, "menu item");
        if (!node) return std::unexpected(node.error());
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

std::weak_ptr<window_impl> owner_of(const invoke_context& c) { return c.window.internal(); }

// Enters a made node in the table and names it.
result<node_ptr> keep(const invoke_context& c, node_ptr node, std::optional<std::string> id) {
    auto rid = add_page_resource(c, node);
    if (!rid) return std::unexpected(rid.error());
    node->name(*rid, id.value_or(std::to_string(*rid)));
    return node;
}

result<node_ptr> make_node(const invoke_context& c, menu_kind kind, const json& options) {
    auto id = optional_string_arg(options, "id");
    if (!id) return std::unexpected(id.error());
    menu_node_options made;
    auto enabled = optional_bool_arg(options, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    made.enabled = enabled->value_or(true);

    if (kind == menu_kind::submenu || kind == menu_kind::item || kind == menu_kind::check || kind == menu_kind::icon) {
        auto text = string_arg(options, "text");
        if (!text) return std::unexpected(text.error());
        made.text = std::move(*text);
    }
    if (kind == menu_kind::item || kind == menu_kind::check || kind == menu_kind::icon) {
        auto shortcut = optional_string_arg(options, "accelerator");
        if (!shortcut) return std::unexpected(shortcut.error());
        if (*shortcut) {
            auto parsed = parse_accelerator(**shortcut);
            if (!parsed) return std::unexpected(parsed.error());
            made.shortcut = *parsed;
        }
    }
    if (kind == menu_kind::check) {
        auto checked = optional_bool_arg(options, "checked");
        if (!checked) return std::unexpected(checked.error());
        made.checked = checked->value_or(false);
    }
    std::shared_ptr<image_resource> icon;
    if (kind == menu_kind::icon || kind == menu_kind::submenu) {
        auto icon_rid = optional_rid_arg(options, "icon");
        if (!icon_rid) return std::unexpected(icon_rid.error());
        if (*icon_rid) {
            auto found = resources_of(c.app).get<image_resource>(**icon_rid, "image");
            if (!found) return std::unexpected(found.error());
            icon = std::move(*found);
            made.icon = &icon->image;
        }
    }
    if (kind == menu_kind::predefined) {
        auto item = string_arg(options, "item");
        if (!item) return std::unexpected(item.error());
        auto predefined = predefined_item_named(*item);
        if (!predefined) return fail("unknown predefined menu item \"" + *item + "\"");
        made.predefined = *predefined;
        auto text = optional_string_arg(options, "text");
        if (!text) return std::unexpected(text.error());
        made.text = text->value_or("");
    }

    std::vector<node_ptr> items;
    if (kind == menu_kind::menu || kind == menu_kind::submenu) {
        if (has_arg(options, "items")) {
            auto listed = nodes_arg(c, options, "items");
            if (!listed) return std::unexpected(listed.error());
            items = std::move(*listed);
        }
    }
    auto node = keep(c, std::make_shared<menu_node>(kind, made, owner_of(c)), *id);
    if (!node) return node;
    if (items.empty()) return node;
    if (auto added = (*node)->insert(items, 0); !added) {
        resources_of(c.app).close((*node)->rid());
        return std::unexpected(added.error());
    }
    return node;
}

result<json> new_node(const invoke_context& c) {
    auto kind_text = string_arg(c.args, "kind");
    if (!kind_text) return std::unexpected(kind_text.error());
    auto kind = menu_kind_named(*kind_text);
    if (!kind) return fail("unknown menu kind \"" + *kind_text + "\"");
    const json options = has_arg(c.args, "options") ? c.args["options"] : json::object();
    if (!options.is_object()) return fail("argument \"options\" must be an object");
    auto node = make_node(c, *kind, options);
    if (!node) return std::unexpected(node.error());
    return json{{"rid", (*node)->rid()}, {"id", (*node)->id()}};
}

result<json> create_default(const invoke_context& c) {
    const auto predefined = [&](const char* item) { return make_node(c, menu_kind::predefined, json{{"item", item}}); };
    const auto submenu = [&](const char* text, std::initializer_list<const char*> names) -> result<node_ptr> {
        std::vector<node_ptr> items;
        for (const char* name : names) {
            auto item = predefined(name);
            if (!item) return item;
            items.push_back(std::move(*item));
        }
        auto sub = make_node(c, menu_kind::submenu, json{{"text", text}});
        if (!sub) return sub;
        if (auto added = (*sub)->insert(items, 0); !added) return std::unexpected(added.error());
        return sub;
    };
    auto edit = submenu("Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"});
    if (!edit) return std::unexpected(edit.error());
    auto window = submenu("Window", {"Minimize", "Maximize", "Separator", "CloseWindow"});
    if (!window) return std::unexpected(window.error());
    auto menu = make_node(c, menu_kind::menu, json::object());
    if (!menu) return std::unexpected(menu.error());
    const node_ptr both[] = {*edit, *window};
    if (auto added = (*menu)->insert(both, 0); !added) return std::unexpected(added.error());
    return json{{"rid", (*menu)->rid()}, {"id", (*menu)->id()}};
}

enum class where { front, back, at };

ipc::command_handler add_items(where place) {
    return ipc::sync_handler([place](const invoke_context& c) -> result<json> {
        auto menu = container_arg(c);
        if (!menu) return std::unexpected(menu.error());
        auto items = nodes_arg(c, c.args, "items");
        if (!items) return std::unexpected(items.error());
        std::size_t position = place == where::front ? 0 : (*menu)->children().size();
        if (place == where::at) {
            auto at = integer_arg(c.args, "position", 0, 1'000'000);
            if (!at) return std::unexpected(at.error());
            position = static_cast<std::size_t>(*at);
        }
        auto added = (*menu)->insert(*items, position);
        if (!added) return std::unexpected(added.error());
        return json(nullptr);
    });
}

result<json> remove(const invoke_context& c) {
    auto menu = container_arg(c);
    if (!menu) return std::unexpected(menu.error());
    auto item = node_arg(c, "item");
    if (!item) return std::unexpected(item.error());
    auto removed = (*menu)->remove(**item);
    if (!removed) return std::unexpected(removed.error());
    return json(nullptr);
}

result<json> remove_at(const invoke_context& c) {
    auto menu = container_arg(c);
    if (!menu) return std::unexpected(menu.error());
    auto at = integer_arg(c.args, "position", 0, 1'000'000);
    if (!at) return std::unexpected(at.error());
    auto removed = (*menu)->remove_at(static_cast<std::size_t>(*at));
    return removed ? removed->describe() : json(nullptr);
}

result<json> items(const invoke_context& c) {
    auto menu = container_arg(c);
    if (!menu) return std::unexpected(menu.error());
    json out = json::array();
    for (const auto& child : (*menu)->children()) out.push_back(child->describe());
    return out;
}

result<json> get(const invoke_context& c) {
    auto menu = container_arg(c);
    if (!menu) return std::unexpected(menu.error());
    auto id = string_arg(c.args, "id");
    if (!id) return std::unexpected(id.error());
    auto found = (*menu)->find(*id);
    return found ? found->describe() : json(nullptr);
}

result<json> popup(const invoke_context& c) {
    auto menu = container_arg(c);
    if (!menu) return std::unexpected(menu.error());
    if ((*menu)->kind != menu_kind::menu) return fail("only a menu pops up, not a submenu");
    auto window = target_gtk_window(c);
    if (!window) return std::unexpected(window.error());
    std::optional<std::pair<int, int>> at;
    if (has_arg(c.args, "at")) {
        auto position = position_arg(c.args, "at");
        if (!position) return std::unexpected(position.error());
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(*window));
        at.emplace(static_cast<int>(to_logical(position->x, position->unit, scale)),
                   static_cast<int>(to_logical(position->y, position->unit, scale)));
    }
    auto shown = popup_menu((*menu)->shell(), *window, at);
    if (!shown) return std::unexpected(shown.error());
    return json(nullptr);
}

// A query or a change on one node: {"rid", "value"?}.
template <typename F>
ipc::command_handler on_node(F act) {
    return ipc::sync_handler([act](const invoke_context& c) -> result<json> {
        auto node = node_arg(c);
        if (!node) return std::unexpected(node.error());
        return act(c, **node);
    });
}

template <typename T>
result<json> as_json(result<T> value) {
    if (!value) return std::unexpected(value.error());
    if constexpr (std::is_void_v<T>)
        return json(nullptr);
    else
        return json(*value);
}

result<json> set_accelerator(const invoke_context& c, menu_node& node) {
    auto text = optional_string_arg(c.args, "accelerator");
    if (!text) return std::unexpected(text.error());
    std::optional<accelerator> shortcut;
    if (*text) {
        auto parsed = parse_accelerator(**text);
        if (!parsed) return std::unexpected(parsed.error());
        shortcut = *parsed;
    }
    return as_json(node.set_accelerator(shortcut));
}

result<json> set_icon(const invoke_context& c, menu_node& node) {
    auto rid = optional_rid_arg(c.args, "icon");
    if (!rid) return std::unexpected(rid.error());
    if (!*rid) return as_json(node.set_icon(nullptr));
    auto image = resources_of(c.app).get<image_resource>(**rid, "image");
    if (!image) return std::unexpected(image.error());
    return as_json(node.set_icon(&(*image)->image));
}

ipc::command_handler platform_menu_role() {
    return ipc::sync_handler([](const invoke_context& c) -> result<json> {
        auto menu = container_arg(c);
        if (!menu) return std::unexpected(menu.error());
        return json(nullptr);
    });
}

}  // namespace

void register_menu_commands(ipc::command_registry& registry) {
    const auto add = [&registry](const char* name, ipc::command_handler handler) {
        registry.add(std::string("plugin:menu|") + name, std::move(handler));
    };
    add("new", ipc::sync_handler(new_node));
    add("create_default", ipc::sync_handler(create_default));
    add("append", add_items(where::back));
    add("prepend", add_items(where::front));
    add("insert", add_items(where::at));
    add("remove", ipc::sync_handler(remove));
    add("remove_at", ipc::sync_handler(remove_at));
    add("items", ipc::sync_handler(items));
    add("get", ipc::sync_handler(get));
    add("popup", ipc::sync_handler(popup));
    add("text", on_node([](const invoke_context&, menu_node& n) { return as_json(n.text()); }));
    add("set_text", on_node([](const invoke_context& c, menu_node& n) -> result<json> {
            auto text = string_arg(c.args, "text");
            if (!text) return std::unexpected(text.error());
            return as_json(n.set_text(std::move(*text)));
        }));
    add("is_enabled", on_node([](const invoke_context&, menu_node& n) -> result<json> { return json(n.enabled()); }));
    add("set_enabled", on_node([](const invoke_context& c, menu_node& n) -> result<json> {
            auto value = bool_arg(c.args, "value");
            if (!value) return std::unexpected(value.error());
            n.set_enabled(*value);
            return json(nullptr);
        }));
    add("is_checked", on_node([](const invoke_context&, menu_node& n) { return as_json(n.checked()); }));
    add("set_checked", on_node([](const invoke_context& c, menu_node& n) -> result<json> {
            auto value = bool_arg(c.args, "value");
            if (!value) return std::unexpected(value.error());
            return as_json(n.set_checked(*value));
        }));
    add("set_accelerator", on_node(set_accelerator));
    add("set_icon", on_node(set_icon));
    for (const char* role : {"set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp",
                             "set_as_windows_menu_for_nsapp"})
        add(role, platform_menu_role());
}

}  // namespace fw::detail::commands
