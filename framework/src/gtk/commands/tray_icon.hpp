// One tray icon of a page: an indicator of the desktop's tray protocol with its picture (written to
// a folder as PNG, where the tray host reads it), its menu, its label and its title.
// Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fw/error.hpp"
#include "gtk/commands/image.hpp"
#include "gtk/commands/indicator_library.hpp"
#include "gtk/commands/menu_node.hpp"
#include "gtk/commands/resource_table.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/signal_connection.hpp"

namespace fw::detail {
struct window_impl;
}

namespace fw::detail::commands {

class tray_icon final : public resource {
public:
    // `indicator_id` names it on the bus (letters, digits and "_" only); `temp_root` is where its
    // private icon folder goes unless set_icon_folder() names another.
    tray_icon(const indicator_api& api, const std::string& indicator_id, std::filesystem::path temp_root,
              std::weak_ptr<window_impl> owner);
    ~tray_icon() override;
    tray_icon(const tray_icon&) = delete;
    tray_icon& operator=(const tray_icon&) = delete;

    std::string_view kind_name() const override { return "tray icon"; }

    // Set once it is in the resource table.
    void name(resource_id rid, std::string id);
    const std::string& id() const { return m_id; }
    GObject* indicator() const { return m_indicator.get(); }

    // Null takes the picture away.
    result<void> set_icon(const rgba_image* icon);
    // Null leaves the icon without a menu (an empty one: tray hosts want one).
    void set_menu(std::shared_ptr<menu_node> menu);
    void set_title(const std::optional<std::string>& title);
    void set_tooltip(const std::optional<std::string>& tooltip);
    void set_visible(bool visible);
    // An existing absolute folder, or none for the private one; the current picture moves there.
    result<void> set_icon_folder(std::optional<std::filesystem::path> folder);
    // The file that holds the current picture, if there is one.
    std::optional<std::filesystem::path> icon_file() const { return m_icon_file; }

    // Kept for pages that ask; tray hosts here open the menu on every click.
    bool show_menu_on_left_click = true;

private:
    result<std::filesystem::path> icon_folder();
    result<void> show_icon();
    static void on_scroll(GObject*, gint delta, GdkScrollDirection direction, gpointer self);

    const indicator_api& m_api;
    std::string m_id;
    std::string m_file_stem;
    std::weak_ptr<window_impl> m_owner;
    resource_id m_rid = 0;

    std::filesystem::path m_temp_root;
    std::optional<std::filesystem::path> m_chosen_folder;
    std::optional<std::filesystem::path> m_private_folder;  // made on first use, 0700
    std::optional<rgba_image> m_icon;
    std::optional<std::filesystem::path> m_icon_file;
    unsigned m_icon_serial = 0;

    // Declared before the indicator, so that the indicator lets go of the menu first.
    std::shared_ptr<menu_node> m_menu;
    gobject_ptr<GtkMenu> m_empty_menu;
    gobject_ptr<GObject> m_indicator;
    signal_connection m_scroll;
};

}  // namespace fw::detail::commands
