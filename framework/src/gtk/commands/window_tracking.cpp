/*
 * Records per-window state that GTK does not keep by hanging a small tracked record on each
 * GtkWindow as qdata, filled from process-wide emission hooks on GtkWidget signals. track_windows
 * installs those hooks once per application. on_button records presses and clears them on the
 * matching release, and on_window_state records keep-above changes from the window manager.
 * button_held_on checks a recorded press against the pointer's live button mask. keeps_above
 * prefers the recorded value over GDK's state.
 */
#include "gtk/commands/window_tracking.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "gtk/app_toolkit.hpp"

namespace fw::detail::commands {
namespace {

struct tracked {
    std::optional<held_button> button;
    std::optional<bool> above;
};

GQuark tracked_quark() {
    static const GQuark quark = g_quark_from_static_string("fw-commands-window-tracking");
    return quark;
}

// Creates the record on first use. The qdata destroy notify deletes it when the window is
// finalized, so the record never outlives its window.
tracked& tracking_of(GtkWindow* window) {
    if (auto* found = static_cast<tracked*>(g_object_get_qdata(G_OBJECT(window), tracked_quark()))) return *found;
    auto made = std::make_unique<tracked>();
    auto* raw = made.get();
    g_object_set_qdata_full(G_OBJECT(window), tracked_quark(), made.release(),
                            [](gpointer data) { std::unique_ptr<tracked>(static_cast<tracked*>(data)); });
    return *raw;
}

// Unlike tracking_of this never creates a record, so releases and state events on untouched
// windows allocate nothing.
tracked* existing_tracking(GtkWindow* window) {
    return static_cast<tracked*>(g_object_get_qdata(G_OBJECT(window), tracked_quark()));
}

// Maps the emitting widget to its toplevel, and gives null when that toplevel is not a GtkWindow.
GtkWindow* toplevel_of(const GValue* instance) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(instance));
    if (!widget) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

const GdkEvent* event_of(guint count, const GValue* values) {
    return count >= 2 ? static_cast<const GdkEvent*>(g_value_get_boxed(&values[1])) : nullptr;
}

gboolean on_button(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    const GdkEvent* event = event_of(count, values);
    GtkWindow* window = count >= 1 ? toplevel_of(&values[0]) : nullptr;
    if (!event || !window) return TRUE;
    const auto& button = event->button;
    if (event->type == GDK_BUTTON_PRESS) {
        tracking_of(window).button = held_button{button.button, button.x_root, button.y_root, button.time};
    } else if (event->type == GDK_BUTTON_RELEASE) {
        // Only the same button number clears the press, so releasing button 3 while button 1 is
        // still down keeps the button-1 press.
        if (auto* t = existing_tracking(window); t && t->button && t->button->button == button.button) t->button.reset();
    }
    return TRUE;  // stay installed
}

// A window manager that reports a keep-above change has the last word.
gboolean on_window_state(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    const GdkEvent* event = event_of(count, values);
    GtkWindow* window = count >= 1 ? toplevel_of(&values[0]) : nullptr;
    if (!event || !window || event->type != GDK_WINDOW_STATE) return TRUE;
    // Only events whose changed_mask includes ABOVE update anything, and only a record that
    // already exists, so other windows keep reading GDK's state.
    if (event->window_state.changed_mask & GDK_WINDOW_STATE_ABOVE)
        if (auto* t = existing_tracking(window)) t->above = (event->window_state.new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    return TRUE;
}

// The hooks one application installed; they go with it.
class emission_hooks {
public:
    emission_hooks() = default;
    ~emission_hooks() {
        for (const auto& [signal, hook] : m_hooks) g_signal_remove_emission_hook(signal, hook);
    }
    emission_hooks(const emission_hooks&) = delete;
    emission_hooks& operator=(const emission_hooks&) = delete;

    void add(const char* signal, GSignalEmissionHook callback) {
        const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
        // A signal name unknown to GtkWidget (lookup gives 0) is skipped, so the destructor
        // removes only hooks that were really added.
        if (id != 0) m_hooks.emplace_back(id, g_signal_add_emission_hook(id, 0, callback, nullptr, nullptr));
    }

private:
    std::vector<std::pair<guint, gulong>> m_hooks;
};

}  // namespace

void track_windows(app_model& app) {
    auto& tracking = toolkit_of(app).window_tracking;
    if (tracking) return;
    // The class holds the signals; it stays referenced for the life of the process.
    static const gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
    static_cast<void>(widget_class);
    // The shared_ptr sits in the application's slot; when its last owner drops it, the destructor
    // removes every hook it added.
    auto hooks = std::make_shared<emission_hooks>();
    hooks->add("button-press-event", on_button);
    hooks->add("button-release-event", on_button);
    hooks->add("window-state-event", on_window_state);
    tracking = std::move(hooks);
}

std::optional<held_button> button_held_on(GtkWindow* window) {
    auto* t = existing_tracking(window);
    if (!t || !t->button) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // GDK has button masks for buttons 1 to 5 only, so any other number cannot be checked and
    // counts as not held.
    if (!pointer || t->button->button < 1 || t->button->button > 5) return std::nullopt;
    GdkModifierType state{};
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
    // For button 3 this is GDK_BUTTON1_MASK << 2, which is GDK_BUTTON3_MASK, because the five
    // masks are consecutive bits.
    const auto down = static_cast<guint>(GDK_BUTTON1_MASK) << (t->button->button - 1);
    if ((state & down) == 0) {
        // A press whose release was never seen is dropped here, so a later call cannot reuse it.
        t->button.reset();
        return std::nullopt;
    }
    return t->button;
}

void forget_button(GtkWindow* window) {
    if (auto* t = existing_tracking(window)) t->button.reset();
}

bool keeps_above(GtkWindow* window) {
    if (auto* t = existing_tracking(window); t && t->above) return *t->above;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
}

void set_keeps_above(GtkWindow* window, bool above) {
    gtk_window_set_keep_above(window, above);
    // The wish is recorded even if the window manager ignores it; a later window-state event
    // overwrites it.
    tracking_of(window).above = above;
}

}  // namespace fw::detail::commands
