// The platform's floor for the overlay: GTK 3 and WebKitGTK 4.1 alone open the same 88x88
// transparent always-on-top window on a page, and answer the page's "echo" messages as they come.
// Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

namespace {

struct gobject_unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using owned = std::unique_ptr<T, gobject_unref>;

// The reply carries the message back, as small a round trip as the platform offers.
gboolean on_echo(WebKitUserContentManager*, WebKitJavascriptResult* message, WebKitScriptMessageReply* reply,
                 gpointer) {
    webkit_script_message_reply_return_value(reply, webkit_javascript_result_get_js_value(message));
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
    g_signal_connect(content.get(), "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "echo", nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
    gtk_window_set_title(GTK_WINDOW(window), "Tornavel");
    gtk_window_set_default_size(GTK_WINDOW(window), 88, 88);
    gtk_widget_set_size_request(view, 80, 80);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
