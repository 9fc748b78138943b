/*
 * Builds the GTK widgets behind each menu resource a page makes, and keeps a tree of menu_node
 * objects in step with GTK's menu shells. A menu owns only a GtkMenu. A submenu owns an item with
 * a GtkMenu hung under it. The other kinds own one item whose box holds an optional image and an
 * accelerator label. insert, remove and remove_at change m_children, m_parent and the GTK shell
 * together, so a node has a parent exactly while it sits in one shell. An activated item either
 * runs a predefined action on its owning window or sends the menu event to that window's page.
 * popup_menu shows a menu over a window using a made-up pointer event.
 */
#include "gtk/commands/menu_node.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "core/guarded_call.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

// Page-facing kind names. menu_kind_named and page_name both scan this table in a line, so each
// kind and each name must appear once for the two lookups to be inverses.
constexpr std::array<std::pair<menu_kind, std::string_view>, 6> kind_names{{
    {menu_kind::menu, "Menu"},
    {menu_kind::submenu, "Submenu"},
    {menu_kind::item, "MenuItem"},
    {menu_kind::check, "Check"},
    {menu_kind::icon, "Icon"},
    {menu_kind::predefined, "Predefined"},
}};

// Names a page passes as "item" for a Predefined node. The match is exact and case-sensitive, so
// "selectall" matches nothing.
constexpr std::array<std::pair<predefined_item, std::string_view>, 10> predefined_names{{
    {predefined_item::separator, "Separator"},
    {predefined_item::copy, "Copy"},
    {predefined_item::cut, "Cut"},
    {predefined_item::paste, "Paste"},
    {predefined_item::select_all, "SelectAll"},
    {predefined_item::undo, "Undo"},
    {predefined_item::redo, "Redo"},
    {predefined_item::close_window, "CloseWindow"},
    {predefined_item::minimize, "Minimize"},
    {predefined_item::maximize, "Maximize"},
}};

constexpr int icon_pixels = 16;  // GTK's menu icon size

// Only check items and separators need their own GTK types. Every other kind, including submenus
// and the non-separator predefined items, starts as a plain GtkMenuItem.
GtkWidget* new_item_widget(menu_kind kind, predefined_item predefined) {
    if (kind == menu_kind::check) return gtk_check_menu_item_new();
    if (kind == menu_kind::predefined && predefined == predefined_item::separator) return gtk_separator_menu_item_new();
    return gtk_menu_item_new();
}

// Images no larger than 16 on both sides pass through unscaled. Larger ones shrink so the longer
// side is 16 and the aspect ratio is kept: 64x32 gives scale 0.25 and 16x8, and 100x3 gives 16x0,
// clamped to 16x1. A null pixbuf from to_pixbuf is returned as it is.
gobject_ptr<GdkPixbuf> menu_icon(const rgba_image& image) {
    auto full = to_pixbuf(image);
    if (!full || (image.width <= icon_pixels && image.height <= icon_pixels)) return full;
    const double scale = static_cast<double>(icon_pixels) / std::max(image.width, image.height);
    const int width = std::max(1, static_cast<int>(image.width * scale));
    const int height = std::max(1, static_cast<int>(image.height * scale));
    return gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), width, height, GDK_INTERP_BILINEAR));
}

// A window without a web view ignores editing commands.
void run_editing_command(window_impl& owner, const char* command) {
    if (WebKitWebView* view = owner.web_view()) webkit_web_view_execute_editing_command(view, command);
}

// Does nothing once the owning window is gone, is marked not alive, or has no GTK window.
void run_predefined(predefined_item item, const std::shared_ptr<window_impl>& owner) {
    if (!owner || !owner->alive.load() || !owner->gtk_window()) return;
    switch (item) {
        case predefined_item::separator: return;
        case predefined_item::copy: return run_editing_command(*owner, WEBKIT_EDITING_COMMAND_COPY);
        case predefined_item::cut: return run_editing_command(*owner, WEBKIT_EDITING_COMMAND_CUT);
        case predefined_item::paste: return run_editing_command(*owner, WEBKIT_EDITING_COMMAND_PASTE);
        case predefined_item::select_all: return run_editing_command(*owner, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        case predefined_item::undo: return run_editing_command(*owner, WEBKIT_EDITING_COMMAND_UNDO);
        case predefined_item::redo: return run_editing_command(*owner, WEBKIT_EDITING_COMMAND_REDO);
        case predefined_item::close_window: return fw::window(owner).close();
        case predefined_item::minimize: return gtk_window_iconify(owner->gtk_window());
        case predefined_item::maximize:
            // A non-resizable window is neither maximized nor restored. Otherwise the item toggles
            // between the two states.
            if (!gtk_window_get_resizable(owner->gtk_window())) return;
            if (gtk_window_is_maximized(owner->gtk_window()))
                gtk_window_unmaximize(owner->gtk_window());
            else
                gtk_window_maximize(owner->gtk_window());
            return;
    }
}

// The label a Predefined node gets when it is made without text. The separator's empty string is
// never shown, because separators get no label.
std::string default_text(predefined_item item) {
    switch (item) {
        case predefined_item::separator: return "";
        case predefined_item::copy: return "Copy";
        case predefined_item::cut: return "Cut";
        case predefined_item::paste: return "Paste";
        case predefined_item::select_all: return "Select All";
        case predefined_item::undo: return "Undo";
        case predefined_item::redo: return "Redo";
        case predefined_item::close_window: return "Close Window";
        case predefined_item::minimize: return "Minimize";
        case predefined_item::maximize: return "Maximize";
    }
    // Reached only for a value that the switch does not name.
    return "";
}

// Editing items get Ctrl plus their key, and Redo adds Shift to Ctrl+Z. The window items and the
// separator get none.
std::optional<accelerator> default_shortcut(predefined_item item) {
    const auto ctrl = [](guint key, GdkModifierType extra = GdkModifierType{}) {
        return accelerator{key, static_cast<GdkModifierType>(GDK_CONTROL_MASK | extra)};
    };
    switch (item) {
        case predefined_item::copy: return ctrl(GDK_KEY_c);
        case predefined_item::cut: return ctrl(GDK_KEY_x);
        case predefined_item::paste: return ctrl(GDK_KEY_v);
        case predefined_item::select_all: return ctrl(GDK_KEY_a);
        case predefined_item::undo: return ctrl(GDK_KEY_z);
        case predefined_item::redo: return ctrl(GDK_KEY_z, GDK_SHIFT_MASK);
        default: return std::nullopt;
    }
}

}  // namespace

// Returns nullopt for any name not in the table.
std::optional<menu_kind> menu_kind_named(std::string_view name) {
    for (const auto& [kind, n] : kind_names)
        if (n == name) return kind;
    return std::nullopt;
}

// Returns an empty view for a kind not in the table.
std::string_view page_name(menu_kind kind) {
    for (const auto& [k, n] : kind_names)
        if (k == kind) return n;
    return {};
}

std::optional<predefined_item> predefined_item_named(std::string_view name) {
    for (const auto& [item, n] : predefined_names)
        if (n == name) return item;
    return std::nullopt;
}

// Order matters here. show_all runs before the image is hidden again, so an item without an icon
// keeps its image slot out of sight. The icon and the accelerator go through the same setters the
// page commands use, and their results are discarded.
menu_node::menu_node(menu_kind node_kind, const menu_node_options& options, std::weak_ptr<window_impl> owner)
    : kind(node_kind), m_owner(std::move(owner)), m_predefined(options.predefined) {
    // A menu is only a shell, with no item, label, image or activate handler. Text, icon and
    // accelerator calls on it therefore fail through has_text and m_image.
    if (kind == menu_kind::menu) {
        m_shell = gobject_ptr<GtkMenu>::retain(GTK_MENU(gtk_menu_new()));
        gtk_widget_set_sensitive(GTK_WIDGET(m_shell.get()), options.enabled);
        return;
    }
    m_item = gobject_ptr<GtkWidget>::retain(new_item_widget(kind, m_predefined));
    // Separators stop here without a label, so has_text is false for them.
    if (kind == menu_kind::predefined && m_predefined == predefined_item::separator) {
        gtk_widget_show(m_item.get());
        return;
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (kind == menu_kind::icon || kind == menu_kind::submenu) {
        m_image = gtk_image_new();
        gtk_container_add(GTK_CONTAINER(box), m_image);
    }
    // A Predefined node with empty text takes its default label; for example, SelectAll shows
    // "Select All".
    m_text = kind == menu_kind::predefined && options.text.empty() ? default_text(m_predefined) : options.text;
    m_label = gtk_accel_label_new(m_text.c_str());
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    gtk_widget_set_hexpand(m_label, TRUE);
    gtk_container_add(GTK_CONTAINER(box), m_label);
    gtk_container_add(GTK_CONTAINER(m_item.get()), box);
    gtk_widget_show_all(m_item.get());
    // show_all also showed the image, so it is hidden again until an icon arrives.
    if (m_image && !options.icon) gtk_widget_hide(m_image);

    gtk_widget_set_sensitive(m_item.get(), options.enabled);
    if (kind == menu_kind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_item.get()), options.checked);
    if (options.icon) (void)set_icon(options.icon);
    auto shortcut = kind == menu_kind::predefined ? default_shortcut(m_predefined) : options.shortcut;
    if (shortcut) (void)set_accelerator(shortcut);

    // A submenu's item opens its shell rather than being picked, so only the other kinds connect
    // activate. The handler gets this pointer as user data, which is why the destructor
    // disconnects it first.
    if (kind == menu_kind::submenu) {
        m_shell = gobject_ptr<GtkMenu>::retain(GTK_MENU(gtk_menu_new()));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(m_item.get()), GTK_WIDGET(m_shell.get()));
    } else {
        m_activate = signal_connection::connect(m_item.get(), "activate", on_activate, this);
    }
}

// Children are shared pointers and may outlive this node. They are unlinked and taken out of the
// shell, and clearing m_parent lets them be inserted elsewhere later.
menu_node::~menu_node() {
    m_activate.disconnect();
    for (auto& child : m_children) {
        child->m_parent = nullptr;
        if (m_shell && child->m_item) gtk_container_remove(GTK_CONTAINER(m_shell.get()), child->m_item.get());
    }
    m_children.clear();
    // A menu lives in a popup window of its own, and a submenu in its item: destroying lets both go.
    if (m_item)
        gtk_widget_destroy(m_item.get());
    else if (m_shell)
        gtk_widget_destroy(GTK_WIDGET(m_shell.get()));
}

// A wording for error messages, separate from page_name's page-facing names.
std::string_view menu_node::kind_name() const {
    switch (kind) {
        case menu_kind::menu: return "menu";
        case menu_kind::submenu: return "submenu";
        case menu_kind::item: return "menu item";
        case menu_kind::check: return "check menu item";
        case menu_kind::icon: return "icon menu item";
        case menu_kind::predefined: return "predefined menu item";
    }
    return "menu item";
}

// Called once the resource table has given the node its rid. id is the page's text id, or the rid
// as text.
void menu_node::name(resource_id rid, std::string id) {
    m_rid = rid;
    m_id = std::move(id);
}

json menu_node::describe() const { return json{{"rid", m_rid}, {"id", m_id}, {"kind", page_name(kind)}}; }

// Every item is checked before any is moved, so a failing call leaves the menu and all items
// unchanged. It rejects a top-level menu, an item that already has a parent, an item listed twice,
// and this node or any of its ancestors. A position equal to the size appends. Items go in one
// after another: inserting x,y at position 1 of [a,b] gives [a,x,y,b].
result<void> menu_node::insert(std::span<const std::shared_ptr<menu_node>> items, std::size_t position) {
    if (!is_container()) return fail(with_article(kind_name()) + " holds no items");
    if (position > m_children.size())
        return fail("position " + std::to_string(position) + " is past the end of the menu (" +
                    std::to_string(m_children.size()) + " items)");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const std::string which = "menu item " + std::to_string(item->rid());
        if (item->kind == menu_kind::menu) return fail("a menu cannot be an item; use a submenu");
        if (item->m_parent) return fail(which + " is in a menu already");
        for (std::size_t j = 0; j < i; ++j)
            if (items[j] == item) return fail(which + " is given twice");
        // Walks up m_parent from this node. For example, inserting submenu S into its own child T
        // finds S among T's ancestors.
        for (const menu_node* up = this; up; up = up->m_parent)
            if (up == item.get()) return fail("a submenu cannot hold itself");
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        gtk_menu_shell_insert(GTK_MENU_SHELL(m_shell.get()), item->m_item.get(), static_cast<gint>(position + i));
        item->m_parent = this;
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position + i), item);
    }
    return {};
}

// Matches by identity, not by id. An item that sits in a deeper submenu counts as not in this
// menu.
result<void> menu_node::remove(const menu_node& item) {
    if (!is_container()) return fail(with_article(kind_name()) + " holds no items");
    const auto found = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == &item; });
    if (found == m_children.end()) return fail("menu item " + std::to_string(item.rid()) + " is not in this menu");
    remove_at(static_cast<std::size_t>(found - m_children.begin()));
    return {};
}

// An out-of-range position or a non-container gives null rather than an error. The menu command
// turns that null into a null reply.
std::shared_ptr<menu_node> menu_node::remove_at(std::size_t position) {
    if (!is_container() || position >= m_children.size()) return nullptr;
    auto item = m_children[position];
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    item->m_parent = nullptr;
    gtk_container_remove(GTK_CONTAINER(m_shell.get()), item->m_item.get());
    return item;
}

// Searches depth-first in child order. Each child is tested before its own submenu, and the first
// match wins, so a duplicate id finds the earliest node.
std::shared_ptr<menu_node> menu_node::find(std::string_view wanted) const {
    for (const auto& child : m_children) {
        if (child->m_id == wanted) return child;
        if (auto below = child->find(wanted)) return below;
    }
    return nullptr;
}

// Only nodes that built a label have text: items, checks, icons, submenus and non-separator
// predefined items.
bool menu_node::has_text() const { return m_label != nullptr; }

result<std::string> menu_node::text() const {
    if (!has_text()) return fail(with_article(kind_name()) + " has no text");
    return m_text;
}

result<void> menu_node::set_text(std::string text) {
    if (!has_text()) return fail(with_article(kind_name()) + " has no text");
    m_text = std::move(text);
    gtk_label_set_text(GTK_LABEL(m_label), m_text.c_str());
    return {};
}

bool menu_node::enabled() const {
    // A menu has no item, so its sensitivity is read from the shell.
    return gtk_widget_get_sensitive(m_item ? m_item.get() : GTK_WIDGET(m_shell.get())) != FALSE;
}

void menu_node::set_enabled(bool enabled) {
    gtk_widget_set_sensitive(m_item ? m_item.get() : GTK_WIDGET(m_shell.get()), enabled);
}

result<bool> menu_node::checked() const {
    if (kind != menu_kind::check) return fail(with_article(kind_name()) + " cannot be checked");
    return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(m_item.get())) != FALSE;
}

result<void> menu_node::set_checked(bool checked) {
    if (kind != menu_kind::check) return fail(with_article(kind_name()) + " cannot be checked");
    // GTK activates the item to toggle it; that is no pick by the user.
    m_quiet = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_item.get()), checked);
    m_quiet = false;
    return {};
}

result<void> menu_node::set_accelerator(std::optional<accelerator> shortcut) {
    // Submenus have a label but no accelerator. A null shortcut clears the accelerator by setting
    // key 0 with no modifiers.
    if (!has_text() || kind == menu_kind::submenu) return fail(with_article(kind_name()) + " has no accelerator");
    if (shortcut)
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(m_label), shortcut->key, shortcut->modifiers);
    else
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(m_label), 0, GdkModifierType{});
    return {};
}

// Only icon items and submenus have an image. Null clears and hides it; any other icon is scaled
// by menu_icon to fit 16 pixels.
result<void> menu_node::set_icon(const rgba_image* icon) {
    if (!m_image) return fail(with_article(kind_name()) + " has no icon");
    if (!icon) {
        gtk_image_clear(GTK_IMAGE(m_image));
        gtk_widget_hide(m_image);
        return {};
    }
    auto pixbuf = menu_icon(*icon);
    gtk_image_set_from_pixbuf(GTK_IMAGE(m_image), pixbuf.get());
    gtk_widget_show(m_image);
    return {};
}

void menu_node::on_activate(GtkMenuItem*, gpointer self) {
    guarded_call("menu item activation", [self] { static_cast<menu_node*>(self)->activated(); });
}

// Predefined items act on their window and send no event. Other items send {"id","rid"} to the
// owner's page, or nothing if the window is gone. Invalid UTF-8 in the id is replaced rather than
// thrown on.
void menu_node::activated() {
    if (m_quiet) return;
    auto owner = m_owner.lock();
    if (kind == menu_kind::predefined) return run_predefined(m_predefined, owner);
    if (!owner || !owner->alive.load()) return;
    const json payload{{"id", m_id}, {"rid", m_rid}};
    dispatch_event(*owner, std::string(menu_event), payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Fails unless the window has a GdkWindow and is mapped. The anchor is a 1x1 rectangle at the
// given window coordinates, else at the pointer, else at the window's corner. Both gravities are
// north-west, so the menu's top-left corner opens at that spot.
result<void> popup_menu(GtkMenu* menu, GtkWindow* window, std::optional<std::pair<int, int>> at) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window))) return fail("the window is not shown");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkRectangle spot{0, 0, 1, 1};
    if (at) {
        spot.x = at->first;
        spot.y = at->second;
    } else if (pointer) {
        gdk_window_get_device_position(gdk, pointer, &spot.x, &spot.y, nullptr);
    }
    // The command comes from the page, not from an input event: GTK still wants one, for the device
    // that the menu grabs. A pointer motion over the window says just that.
    struct event_deleter {
        void operator()(GdkEvent* e) const { gdk_event_free(e); }
    };
    std::unique_ptr<GdkEvent, event_deleter> trigger(gdk_event_new(GDK_MOTION_NOTIFY));
    // The event holds its own reference to the window, which gdk_event_free releases when the
    // unique_ptr frees the event.
    trigger->motion.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->motion.time = GDK_CURRENT_TIME;
    trigger->motion.x = spot.x;
    trigger->motion.y = spot.y;
    if (pointer) gdk_event_set_device(trigger.get(), pointer);
    gtk_menu_popup_at_rect(menu, gdk, &spot, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
    // Visibility after the call is the only success signal read here; a menu that stays hidden is
    // reported as a failed grab.
    if (!gtk_widget_get_visible(GTK_WIDGET(menu))) return fail("the menu could not take the pointer and keyboard");
    return {};
}

}  // namespace fw::detail::commands
