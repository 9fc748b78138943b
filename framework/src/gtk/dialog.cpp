#include "fw/dialog.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <utility>

#include "core/guarded_call.hpp"
#include "fw/main_thread.hpp"
#include "fw/runtime.hpp"
#include "core/dialog_buttons.hpp"

namespace fw::dialog {
namespace {

struct widget_destroyer {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
// A toplevel belongs to GTK's list of windows until it is destroyed; this destroys it.
using dialog_ptr = std::unique_ptr<GtkWidget, widget_destroyer>;

using answered = std::move_only_function<void(const answer&)>;

GtkMessageType message_type_of(message_kind kind) {
    switch (kind) {
        case message_kind::info: return GTK_MESSAGE_INFO;
        case message_kind::warning: return GTK_MESSAGE_WARNING;
        case message_kind::error: return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_INFO;
}

// Main thread.
dialog_ptr build_dialog(const message& m, const detail::button_layout& layout) {
    // "%s": the text is shown as it is, never read as a format or as markup.
    dialog_ptr dialog(gtk_message_dialog_new(nullptr, GtkDialogFlags{}, message_type_of(m.kind), GTK_BUTTONS_NONE,
                                             "%s", m.text.c_str()));
    auto* window = GTK_WINDOW(dialog.get());
    gtk_window_set_title(window, m.title.c_str());
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const auto& entry = layout.buttons[i];
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog.get()), entry.label.c_str(), static_cast<int>(i));
        gtk_button_set_use_underline(GTK_BUTTON(button), entry.mnemonic);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), 0);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window, TRUE);
    return dialog;
}

// What a dialog shown without its own loop still has to do once it is answered.
struct pending_dialog {
    detail::button_layout layout;
    answered finish;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
    auto& pending = *static_cast<pending_dialog*>(data);
    if (!pending.finish) return;
    auto finish = std::exchange(pending.finish, nullptr);
    const answer chosen = pending.layout.answer_for(response);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    fw::detail::guarded_call("dialog answer", [&] { finish(chosen); });
}

void free_pending(gpointer data, GClosure*) noexcept { std::unique_ptr<pending_dialog>(static_cast<pending_dialog*>(data)); }

// Main thread. Shows the dialog and returns; `finish` runs once it is answered. A dialog destroyed
// without an answer drops `finish` unrun.
void open_dialog(const message& m, answered finish) {
    auto pending = std::make_unique<pending_dialog>(detail::layout_of(m.buttons), std::move(finish));
    dialog_ptr dialog = build_dialog(m, pending->layout);
    g_signal_connect_data(dialog.get(), "response", reinterpret_cast<GCallback>(on_response), pending.release(),
                          free_pending, GConnectFlags{});
    gtk_widget_show(dialog.get());
    // From here GTK owns it; the response handler destroys it.
    static_cast<void>(dialog.release());
}

// Main thread: a loop of its own, which also works before the application's loop has any window.
answer run_dialog(const message& m) {
    const auto layout = detail::layout_of(m.buttons);
    dialog_ptr dialog = build_dialog(m, layout);
    gtk_widget_show(dialog.get());
    const int response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
    return layout.answer_for(response);
}

}  // namespace

// Keeps no handle: the application owns its plug-ins, and a handle held here would keep it alive for ever.
result<void> plugin::setup(const app_handle&, const json&) { return {}; }

answer plugin::show_blocking(const message& m) const {
    if (main_thread::on_main_thread()) return run_dialog(m);

    std::promise<answer> chosen;
    auto future = chosen.get_future();
    main_thread::post([m, chosen = std::move(chosen)]() mutable {
        open_dialog(m, [chosen = std::move(chosen)](const answer& a) mutable { chosen.set_value(a); });
    });
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The dialog went away without an answer: the same as closing it.
        return detail::layout_of(m.buttons).closed;
    }
}

void plugin::show(const message& m, std::function<void(bool accepted)> done) const {
    std::promise<bool> accepted;
    // The callback waits on a thread of its own, so whatever it does never holds up the main loop.
    runtime::spawn([answered_later = accepted.get_future(), done = std::move(done)]() mutable {
        bool yes = false;
        try {
            yes = answered_later.get();
        } catch (const std::future_error&) {
            // Destroyed without an answer: as if closed.
        }
        if (done) done(yes);
    });
    auto open = [m, accepted = std::move(accepted)]() mutable {
        open_dialog(m, [accepted = std::move(accepted)](const answer& a) mutable { accepted.set_value(a.accepted()); });
    };
    if (main_thread::on_main_thread())
        open();
    else
        main_thread::post(std::move(open));
}

}  // namespace fw::dialog
