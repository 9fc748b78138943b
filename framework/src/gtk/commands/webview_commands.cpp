// plugin:webview — the web views of the application's windows. Every window holds one web view
// that carries the window's label. Commands take {"label"?: text}: the web view to act on, else the
// calling one. Results are in physical pixels, integers.
//
//   get_all_webviews         {} -> [{"label": text, "windowLabel": text}]   in label order
//   internal_toggle_devtools -> null    opens the web inspector (turning the developer extras on
//                                       first), or closes it when it is open or still opening
//   webview_position         -> {"x", "y"}             relative to the window's inner area
//   webview_size             -> {"width", "height"}
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "fw/ipc.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/commands/command_target.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/inspector_toggle.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

using ipc::invoke_context;

template <typename F>
ipc::command_handler on_view(F act) {
    return ipc::sync_handler([act](const invoke_context& c) -> result<json> {
        auto window = target_window(c);
        if (!window) return std::unexpected(window.error());
        WebKitWebView* view = web_view_of(*window);
        GtkWindow* top = gtk_window_of(*window);
        if (!view || !top) return fail("the web view \"" + window->label() + "\" is gone");
        return act(view, top);
    });
}

result<json> toggle_devtools(WebKitWebView* view, GtkWindow*) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
    toggle_inspector(view);
    return json(nullptr);
}

result<json> position(WebKitWebView* view, GtkWindow* top) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(top), 0, 0, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
    return json{{"x", x * scale}, {"y", y * scale}};
}

result<json> size(WebKitWebView* view, GtkWindow*) {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
    return json{{"width", allocation.width * scale}, {"height", allocation.height * scale}};
}

}  // namespace

void register_webview_commands(ipc::command_registry& registry) {
    registry.add("plugin:webview|get_all_webviews", ipc::sync_handler([](const invoke_context& c) -> result<json> {
                     json views = json::array();
                     for (const auto& w : live_windows(*c.app.internal()))
                         views.push_back({{"label", w->label}, {"windowLabel", w->label}});
                     return views;
                 }));
    registry.add("plugin:webview|internal_toggle_devtools", on_view(toggle_devtools));
    registry.add("plugin:webview|webview_position", on_view(position));
    registry.add("plugin:webview|webview_size", on_view(size));
}

}  // namespace fw::detail::commands
