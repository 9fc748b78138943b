// One object of a page's menus: a menu, a submenu, or an item (plain, check, with an icon, or one
// of the predefined ones), each over its own GTK widget. Containers hold their items; an item is in
// at most one container at a time. Picking an item sends the menu event to the page of the window
// that created it.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/error.hpp"
#include "fw/json.hpp"
#include "gtk/commands/accelerator.hpp"
#include "gtk/commands/image.hpp"
#include "gtk/commands/resource_table.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/signal_connection.hpp"

namespace fw::detail {
struct window_impl;
}

namespace fw::detail::commands {

// The page names them "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
enum class menu_kind { menu, submenu, item, check, icon, predefined };
std::optional<menu_kind> menu_kind_named(std::string_view name);
std::string_view page_name(menu_kind kind);

// The page names them "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo",
// "CloseWindow", "Minimize", "Maximize". The edit actions act on the web view of the window that
// created the item, the window actions on that window; none of them sends a menu event.
enum class predefined_item { separator, copy, cut, paste, select_all, undo, redo, close_window, minimize, maximize };
std::optional<predefined_item> predefined_item_named(std::string_view name);

struct menu_node_options {
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<accelerator> shortcut;
    const rgba_image* icon = nullptr;
    predefined_item predefined = predefined_item::separator;
};

class menu_node final : public resource {
public:
    menu_node(menu_kind kind, const menu_node_options& options, std::weak_ptr<window_impl> owner);
    ~menu_node() override;
    menu_node(const menu_node&) = delete;
    menu_node& operator=(const menu_node&) = delete;

    std::string_view kind_name() const override;

    const menu_kind kind;

    // Set once it is in the resource table; the id defaults to the resource id as text.
    void name(resource_id rid, std::string id);
    resource_id rid() const { return m_rid; }
    const std::string& id() const { return m_id; }
    // {"rid", "id", "kind"}
    json describe() const;

    bool is_container() const { return kind == menu_kind::menu || kind == menu_kind::submenu; }
    // The GtkMenuItem of every kind but a menu.
    GtkWidget* item_widget() const { return m_item.get(); }
    GtkMenu* shell() const { return m_shell.get(); }
    const std::vector<std::shared_ptr<menu_node>>& children() const { return m_children; }
    const menu_node* parent() const { return m_parent; }

    // All or nothing: an item that is a menu, that is in a container already, that is given twice,
    // or that would hold this container, refuses the whole call.
    result<void> insert(std::span<const std::shared_ptr<menu_node>> items, std::size_t position);
    result<void> remove(const menu_node& item);
    std::shared_ptr<menu_node> remove_at(std::size_t position);
    // The first item with that id below this container, depth first.
    std::shared_ptr<menu_node> find(std::string_view id) const;

    result<std::string> text() const;
    result<void> set_text(std::string text);
    bool enabled() const;
    void set_enabled(bool enabled);
    result<bool> checked() const;
    result<void> set_checked(bool checked);
    result<void> set_accelerator(std::optional<accelerator> shortcut);
    result<void> set_icon(const rgba_image* icon);

private:
    bool has_text() const;
    void activated();
    static void on_activate(GtkMenuItem*, gpointer self);

    std::weak_ptr<window_impl> m_owner;
    resource_id m_rid = 0;
    std::string m_id;
    std::string m_text;
    predefined_item m_predefined;

    gobject_ptr<GtkWidget> m_item;   // every kind but menu
    gobject_ptr<GtkMenu> m_shell;    // menu and submenu
    GtkWidget* m_label = nullptr;    // a GtkAccelLabel inside m_item, when it has text
    GtkWidget* m_image = nullptr;    // a GtkImage inside m_item, for icon items and submenus
    signal_connection m_activate;
    bool m_quiet = false;  // set while the item's state changes by command, not by the user

    std::vector<std::shared_ptr<menu_node>> m_children;
    menu_node* m_parent = nullptr;
};

// Shows `menu` over `window`: at `at` (logical pixels inside the window) or else at the pointer.
// An error when the window is not shown or the menu cannot take the pointer.
result<void> popup_menu(GtkMenu* menu, GtkWindow* window, std::optional<std::pair<int, int>> at);

}  // namespace fw::detail::commands
