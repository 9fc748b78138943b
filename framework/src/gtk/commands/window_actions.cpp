// plugin:window actions. Each takes {"label"?: text, ...} (see window_commands.cpp) and answers null.
//
//   center                    moves the window to the middle of the work area of its monitor
//   close                     closes it as a user's close would: close-requested, then destroyed
//   set_always_on_top         {"value": boolean}  keep it above other windows (a window manager
//                             applies the change; without one only the state reported here changes)
//   set_focus                 brings it to the front and gives it the keyboard focus
//   set_ignore_cursor_events  {"value": boolean}  true lets clicks pass through the window to what
//                             lies below (an empty input shape); false takes them again
//   set_position              {"value": Position}  the frame's upper-left corner on the screen
//   set_resizable             {"value": boolean}
//   set_size                  {"value": Size}  the inner size; never below the window's minimum
//                             inner size
//   start_dragging            moves the window with the pointer while the mouse button that is held
//                             down on it stays down; an error when no button is held on the window
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "fw/ipc.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/command_target.hpp"
#include "gtk/commands/window_commands.hpp"
#include "gtk/commands/window_tracking.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;

struct cairo_region_deleter {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};

int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

template <typename F>
ipc::command_handler action(F act) {
    return ipc::sync_handler([act](const invoke_context& c) -> result<json> {
        auto window = target_gtk_window(c);
        if (!window) return std::unexpected(window.error());
        auto done = act(*window, c.args);
        if (!done) return std::unexpected(done.error());
        return json(nullptr);
    });
}

template <typename F>
ipc::command_handler with_flag(F set) {
    return action([set](GtkWindow* window, const json& args) -> result<void> {
        auto value = bool_arg(args, "value");
        if (!value) return std::unexpected(value.error());
        set(window, *value);
        return {};
    });
}

result<void> center(GtkWindow* window, const json&) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return fail("no monitor to center the window on");
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const GdkRectangle frame = outer_frame(window);
    gtk_window_move(window, area.x + (area.width - frame.width) / 2, area.y + (area.height - frame.height) / 2);
    return {};
}

result<void> set_position(GtkWindow* window, const json& args) {
    auto position = position_arg(args, "value");
    if (!position) return std::unexpected(position.error());
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    gtk_window_move(window, pixels(to_logical(position->x, position->unit, scale)),
                    pixels(to_logical(position->y, position->unit, scale)));
    return {};
}

// The default size is what a fixed-size window keeps to (see window.cpp); resize() applies it now.
result<void> set_size(GtkWindow* window, const json& args) {
    auto size = size_arg(args, "value");
    if (!size) return std::unexpected(size.error());
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    const int width = std::max(1, pixels(to_logical(size->width, size->unit, scale)));
    const int height = std::max(1, pixels(to_logical(size->height, size->unit, scale)));
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
    return {};
}

void set_ignore_cursor_events(GtkWindow* window, bool ignore) {
    if (!ignore) {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
        return;
    }
    // Kept by GTK and applied again whenever the window is realised.
    const std::unique_ptr<cairo_region_t, cairo_region_deleter> nothing(cairo_region_create());
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nothing.get());
}

result<void> start_dragging(GtkWindow* window, const json&) {
    const auto held = button_held_on(window);
    if (!held) return fail("start_dragging needs a mouse button held down on the window");
    gtk_window_begin_move_drag(window, static_cast<gint>(held->button), pixels(held->x_root), pixels(held->y_root),
                               held->time);
    forget_button(window);
    return {};
}

result<json> close(const invoke_context& c) {
    auto window = target_window(c);
    if (!window) return std::unexpected(window.error());
    window->close();
    return json(nullptr);
}

}  // namespace

void add_window_actions(ipc::command_registry& registry) {
    const auto add = [&registry](const char* name, ipc::command_handler handler) {
        registry.add(std::string("plugin:window|") + name, std::move(handler));
    };
    add("center", action(center));
    add("close", ipc::sync_handler(close));
    add("set_always_on_top", with_flag(set_keeps_above));
    add("set_focus", action([](GtkWindow* w, const json&) -> result<void> {
            gtk_window_present_with_time(w, GDK_CURRENT_TIME);
            return {};
        }));
    add("set_ignore_cursor_events", with_flag(set_ignore_cursor_events));
    add("set_position", action(set_position));
    add("set_resizable", with_flag([](GtkWindow* w, bool value) { gtk_window_set_resizable(w, value); }));
    add("set_size", action(set_size));
    add("start_dragging", action(start_dragging));
}

}  // namespace fw::detail::commands
