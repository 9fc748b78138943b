#include "gtk/commands/inspector_toggle.hpp"

#include <memory>
#include <utility>

#include "gtk/glib_ptr.hpp"

namespace fw::detail::commands {
namespace {

// webkit_web_inspector_get_web_view() is set at once inside show(), long before the inspector opens,
// so the phase comes from the inspector's own signals.
enum class phase { closed, opening, open };

struct inspector_state {
    phase now = phase::closed;
    bool close_once_open = false;
};

constexpr const char* state_key = "fw-inspector-state";

void close_soon(WebKitWebInspector* inspector);

void opened(WebKitWebInspector* inspector);

gboolean on_open_window(WebKitWebInspector* inspector, gpointer) {
    opened(inspector);
    return FALSE;  // WebKit makes the window itself
}

gboolean on_attach(WebKitWebInspector* inspector, gpointer) {
    opened(inspector);
    return FALSE;
}

void on_closed(WebKitWebInspector* inspector, gpointer);

// The state lives as long as the inspector; the handlers need no disconnecting, since they go with it.
inspector_state& state_of(WebKitWebInspector* inspector) {
    if (auto* known = static_cast<inspector_state*>(g_object_get_data(G_OBJECT(inspector), state_key))) return *known;
    auto state = std::make_unique<inspector_state>();
    auto* kept = state.get();
    g_object_set_data_full(G_OBJECT(inspector), state_key, state.release(),
                           [](gpointer data) { std::unique_ptr<inspector_state> gone(static_cast<inspector_state*>(data)); });
    g_signal_connect(inspector, "open-window", G_CALLBACK(on_open_window), nullptr);
    g_signal_connect(inspector, "attach", G_CALLBACK(on_attach), nullptr);
    g_signal_connect(inspector, "closed", G_CALLBACK(on_closed), nullptr);
    return *kept;
}

void opened(WebKitWebInspector* inspector) {
    auto& state = state_of(inspector);
    state.now = phase::open;
    if (std::exchange(state.close_once_open, false)) close_soon(inspector);
}

void on_closed(WebKitWebInspector* inspector, gpointer) {
    auto& state = state_of(inspector);
    state.now = phase::closed;
    state.close_once_open = false;
}

void close_now(WebKitWebInspector* inspector) {
    state_of(inspector).now = phase::closed;
    webkit_web_inspector_close(inspector);
}

// Inside "open-window" or "attach" the opening is still under way, and a close there would be undone.
void close_soon(WebKitWebInspector* inspector) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* opened_one = WEBKIT_WEB_INSPECTOR(data);
            if (state_of(opened_one).now == phase::open) close_now(opened_one);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(inspector), g_object_unref);
}

}  // namespace

void toggle_inspector(WebKitWebView* view) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);  // owned by the view
    auto& state = state_of(inspector);
    switch (state.now) {
        case phase::closed:
            state.now = phase::opening;
            webkit_web_inspector_show(inspector);
            break;
        case phase::opening:
            state.close_once_open = !state.close_once_open;
            break;
        case phase::open:
            close_now(inspector);
            break;
    }
}

bool inspector_open(WebKitWebView* view) { return state_of(webkit_web_view_get_inspector(view)).now == phase::open; }

}  // namespace fw::detail::commands
