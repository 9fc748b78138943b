/*
 * Picks the window a command acts on and reaches that window's GTK window and web view. A missing
 * "label" means the caller's own window. Each step re-checks that the window is alive, because a
 * window can close between lookup and use.
 */
#include "gtk/commands/command_target.hpp"

#include "ipc/command_args.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {

result<fw::window> target_window(const ipc::invoke_context& context) {
    auto label = optional_string_arg(context.args, "label");
    if (!label) return std::unexpected(label.error());
    // No label given means the page's own window. A label that is present but not text has already
    // failed in optional_string_arg.
    if (!*label) {
        if (!context.window.alive()) return fail("the calling window is gone");
        return context.window;
    }
    auto found = context.app.get_window(**label);
    if (!found) return fail("no window labelled \"" + **label + "\"");
    return *found;
}

GtkWindow* gtk_window_of(const fw::window& window) {
    const auto& impl = window.internal();
    // An empty internal handle and a closed window both give null, so callers need only one check.
    return impl && window.alive() ? impl->gtk_window() : nullptr;
}

WebKitWebView* web_view_of(const fw::window& window) {
    const auto& impl = window.internal();
    return impl && window.alive() ? impl->web_view() : nullptr;
}

result<GtkWindow*> target_gtk_window(const ipc::invoke_context& context) {
    auto window = target_window(context);
    if (!window) return std::unexpected(window.error());
    GtkWindow* gtk = gtk_window_of(*window);
    if (!gtk) return fail("the window \"" + window->label() + "\" is gone");
    return gtk;
}

}  // namespace fw::detail::commands
