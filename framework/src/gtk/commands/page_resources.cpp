#include "gtk/commands/page_resources.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "gtk/signal_connection.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

// Lives in the table while the window has entries there; the window's "destroy" releases them all.
class window_watch {
public:
    window_watch(const app_handle& app, std::string label, GtkWindow* window)
        : m_app(app.internal()), m_label(std::move(label)) {
        m_destroy = signal_connection::connect(window, "destroy", on_destroy, this);
    }

private:
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<window_watch*>(data);
        // release_owner() destroys this watch: keep what is needed on the stack.
        auto app = self->m_app.lock();
        const std::string label = self->m_label;
        if (app) resources_of(app_handle(app)).release_owner(label);
    }

    std::weak_ptr<app_model> m_app;
    std::string m_label;
    signal_connection m_destroy;
};

}  // namespace

result<resource_id> add_page_resource(const ipc::invoke_context& context, std::shared_ptr<resource> object) {
    const auto& impl = context.window.internal();
    if (!impl || !context.window.alive() || !impl->gtk_window()) return fail("the calling window is gone");
    auto& table = resources_of(context.app);
    const std::string& owner = context.window.label();
    if (!table.watches(owner)) table.watch(owner, std::make_shared<window_watch>(context.app, owner, impl->gtk_window()));
    return table.add(owner, std::move(object));
}

}  // namespace fw::detail::commands
