// plugin:window queries. Each takes {"label"?: text} (see window_commands.cpp) unless shown otherwise.
//
//   activity_name        -> error: activity names exist on Android only
//   scene_identifier     -> error: scene identifiers exist on iOS only
//   available_monitors   -> [Monitor]              every monitor (shape in monitor_info.hpp)
//   current_monitor      -> Monitor | null         the monitor that shows most of the window
//   primary_monitor      -> Monitor | null
//   monitor_from_point   {"x": number, "y": number} -> Monitor | null   physical screen coordinates
//   cursor_position      -> {"x", "y"}             the pointer on the screen
//   get_all_windows      {} -> [text]              labels of the live windows, in label order
//   inner_position       -> {"x", "y"}             the window's own area on the screen
//   outer_position       -> {"x", "y"}             its frame (the same without a window manager)
//   inner_size           -> {"width", "height"}    the area the web view fills
//   outer_size           -> {"width", "height"}    with the frame
//   scale_factor         -> number                 physical pixels per logical pixel
//   theme                -> "light" | "dark"       from the desktop's GTK settings
//   title                -> text
//   is_always_on_top, is_closable, is_decorated, is_enabled, is_focused, is_fullscreen,
//   is_maximizable, is_maximized, is_minimizable, is_minimized, is_resizable, is_visible -> boolean
//     is_maximizable follows is_resizable (a fixed-size window cannot be maximised); is_minimizable
//     is always true (GTK windows offer no way to forbid it); is_enabled is whether the window
//     takes input; is_always_on_top is the state last asked for, or what the window manager reported.
//   internal_toggle_maximize -> null               maximises a resizable window or restores it
//                                                  from maximised; nothing for a fixed-size one
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "fw/ipc.hpp"
#include "gtk/app_toolkit.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/command_target.hpp"
#include "gtk/commands/monitor_info.hpp"
#include "gtk/commands/window_commands.hpp"
#include "gtk/commands/window_tracking.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;

template <typename F>
ipc::command_handler query(F read) {
    return ipc::sync_handler([read](const invoke_context& c) -> result<json> {
        auto window = target_gtk_window(c);
        if (!window) return std::unexpected(window.error());
        return json(read(*window));
    });
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

json point_json(int x, int y, int scale) { return json{{"x", x * scale}, {"y", y * scale}}; }
json size_json(int width, int height, int scale) { return json{{"width", width * scale}, {"height", height * scale}}; }

GdkWindowState state_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

std::string theme_of(GtkWindow* window) {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    if (!settings) return "light";
    gboolean prefer_dark = FALSE;
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
    gchar_ptr name(raw_name);
    if (prefer_dark) return "dark";
    std::string theme = name ? name.get() : "";
    std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // Dark variants are named "<theme>-dark" or selected as "<theme>:dark".
    return theme.ends_with("-dark") || theme.ends_with(":dark") ? "dark" : "light";
}

json inner_position(GtkWindow* window) {
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_origin(gdk, &x, &y);
    else
        gtk_window_get_position(window, &x, &y);
    return point_json(x, y, scale_of(window));
}

json inner_size(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return size_json(width, height, scale_of(window));
}

json current_monitor(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = display_of(window);
    if (gdk) return monitor_json(gdk_display_get_monitor_at_window(display, gdk));
    return monitor_json(gdk_display_get_primary_monitor(display));
}

json cursor_position(GtkWindow* window) {
    GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return point_json(x, y, scale_of(window));
}

result<json> monitor_from_point(const invoke_context& c) {
    auto window = target_gtk_window(c);
    if (!window) return std::unexpected(window.error());
    auto x = number_arg(c.args, "x");
    if (!x) return std::unexpected(x.error());
    auto y = number_arg(c.args, "y");
    if (!y) return std::unexpected(y.error());
    return monitor_at_json(display_of(*window), *x, *y);
}

result<json> get_all_windows(const invoke_context& c) {
    json labels = json::array();
    for (const auto& w : live_windows(*c.app.internal())) labels.push_back(w->label);
    return labels;
}

result<json> toggle_maximize(const invoke_context& c) {
    auto window = target_gtk_window(c);
    if (!window) return std::unexpected(window.error());
    if (!gtk_window_get_resizable(*window)) return json(nullptr);
    if (gtk_window_is_maximized(*window))
        gtk_window_unmaximize(*window);
    else
        gtk_window_maximize(*window);
    return json(nullptr);
}

}  // namespace

void add_window_queries(ipc::command_registry& registry) {
    const auto add = [&registry](const char* name, ipc::command_handler handler) {
        registry.add(std::string("plugin:window|") + name, std::move(handler));
    };
    add("activity_name", ipc::sync_handler([](const invoke_context&) -> result<json> {
            return fail("activity names exist on Android only");
        }));
    add("scene_identifier", ipc::sync_handler([](const invoke_context&) -> result<json> {
            return fail("scene identifiers exist on iOS only");
        }));
    add("available_monitors", query([](GtkWindow* w) { return all_monitors_json(display_of(w)); }));
    add("current_monitor", query(current_monitor));
    add("primary_monitor", query([](GtkWindow* w) { return monitor_json(gdk_display_get_primary_monitor(display_of(w))); }));
    add("monitor_from_point", ipc::sync_handler(monitor_from_point));
    add("cursor_position", query(cursor_position));
    add("get_all_windows", ipc::sync_handler(get_all_windows));
    add("inner_position", query(inner_position));
    add("outer_position", query([](GtkWindow* w) {
            const GdkRectangle frame = outer_frame(w);
            return point_json(frame.x, frame.y, scale_of(w));
        }));
    add("inner_size", query(inner_size));
    add("outer_size", query([](GtkWindow* w) {
            const GdkRectangle frame = outer_frame(w);
            return size_json(frame.width, frame.height, scale_of(w));
        }));
    add("scale_factor", query(scale_of));
    add("theme", query(theme_of));
    add("title", query([](GtkWindow* w) {
            const char* title = gtk_window_get_title(w);
            return std::string(title ? title : "");
        }));
    add("is_always_on_top", query(keeps_above));
    add("is_closable", query([](GtkWindow* w) { return gtk_window_get_deletable(w) != FALSE; }));
    add("is_decorated", query([](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; }));
    add("is_enabled", query([](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE; }));
    add("is_focused", query([](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; }));
    add("is_fullscreen", query([](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }));
    add("is_maximizable", query([](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; }));
    add("is_maximized", query([](GtkWindow* w) { return gtk_window_is_maximized(w) != FALSE; }));
    add("is_minimizable", query([](GtkWindow*) { return true; }));
    add("is_minimized", query([](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
    add("is_resizable", query([](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; }));
    add("is_visible", query([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; }));
    add("internal_toggle_maximize", ipc::sync_handler(toggle_maximize));
}

}  // namespace fw::detail::commands
