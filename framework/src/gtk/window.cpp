/*
 * Builds the GTK window and web view behind a fw::window, and turns their GTK and WebKit signals
 * into window events for the application's listeners. window::build checks that the app runs, that
 * the call is on the main thread and that the label is free, then makes the widgets, connects
 * handlers whose data is the window_impl, registers the window in the toolkit under its label, and
 * only then attaches the bridge and runs the web-view hooks. on_destroy undoes the registration,
 * drops connections and widgets, and asks the app to exit once the last window is gone. Public
 * methods that touch GTK post their work to the main thread and check alive first.
 */
#include "fw/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "fw/app.hpp"
#include "core/guarded_call.hpp"
#include "fw/main_thread.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/ipc_bridge.hpp"
#include "gtk/taskbar_progress.hpp"
#include "gtk/web_context.hpp"
#include "gtk/window_impl.hpp"

namespace fw {
namespace detail {

window_impl::window_impl(std::shared_ptr<app_model> owner, std::string name, download_handler downloads)
    : label(std::move(name)), app(std::move(owner)), on_download(std::move(downloads)) {}

window_impl::~window_impl() = default;

// A linear scan under the toolkit lock; a view whose window was already erased by on_destroy
// yields null.
std::shared_ptr<window_impl> find_window(const app_toolkit& toolkit, WebKitWebView* view) {
    std::lock_guard guard(toolkit.lock);
    for (const auto& [label, w] : toolkit.windows)
        if (w->web_view() == view) return w;
    return nullptr;
}

// Each gtk_widget_destroy runs that window's on_destroy, which erases it from the toolkit and asks
// for exit after the last one.
void destroy_all_windows(app_model& app) {
    for (auto& w : live_windows(app))
        if (w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
}

namespace {

// One handle is built from shared_from_this and every listener gets it in turn, each call wrapped
// by guarded_call.
void notify(window_impl& w, const window_event& event) {
    const window handle(w.shared_from_this());
    for (const auto& listener : w.app->listeners)
        fw::detail::guarded_call("window-event listener", [&] { listener(handle, event); });
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    notify(*static_cast<window_impl*>(data), window_event{window_event::kind::close_requested});
    return FALSE;  // nothing holds a close back: GTK destroys the window next
}

void on_destroy(GtkWidget*, gpointer data) {
    // The local shared_ptr keeps the impl alive while its members are reset below. The exchange
    // lets the teardown run only once: a later destroy, or a posted close, finds alive false and
    // stops.
    auto self = static_cast<window_impl*>(data)->shared_from_this();
    if (!self->alive.exchange(false)) return;
    bool last = false;
    {
        auto& toolkit = toolkit_of(*self->app);
        std::lock_guard guard(toolkit.lock);
        auto found = toolkit.windows.find(self->label);
        // Erased only when the map still holds this very impl under the label, so a newer window
        // that took the label stays registered.
        if (found != toolkit.windows.end() && found->second == self) toolkit.windows.erase(found);
        last = toolkit.windows.empty();
    }
    // Listeners hear destroyed after the window has left the map and before its widgets are
    // released.
    notify(*self, window_event{window_event::kind::destroyed});
    // The handlers go first, so none of them runs with this impl as data while the GTK objects are
    // dropped.
    self->connections.clear();
    self->pending_events.clear();
    self->view.reset();
    self->content.reset();
    self->window.reset();
    // Asked outside the lock and after the teardown, and only when this was the last registered
    // window.
    if (last) request_exit(*self->app, 0);
}

// Moves come from the X server (or the window manager) only; a size shows in every allocation, also
// the first one, which no configure event reports when no window manager runs.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto& w = *static_cast<window_impl*>(data);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    const logical_position position{static_cast<double>(x), static_cast<double>(y)};
    // Reported on the first configure and whenever the position differs from the last one; repeats
    // at the same place, as configure events from plain resizes bring, are dropped.
    if (!w.last_position || w.last_position->x != position.x || w.last_position->y != position.y) {
        w.last_position = position;
        notify(w, window_event{window_event::kind::moved, position, {}});
    }
    return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
    auto& w = *static_cast<window_impl*>(data);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const logical_size size{static_cast<double>(width), static_cast<double>(height)};
    // Same filtering as for moves: a first allocation of 800x600 reports resized once, and later
    // allocations of that size report nothing.
    if (!w.last_size || w.last_size->width != size.width || w.last_size->height != size.height) {
        w.last_size = size;
        notify(w, window_event{window_event::kind::resized, {}, size});
    }
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    notify(*static_cast<window_impl*>(data), window_event{window_event::kind::focused});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    notify(*static_cast<window_impl*>(data), window_event{window_event::kind::unfocused});
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    page_load_changed(*static_cast<window_impl*>(data), event);
}

// NaN and infinities give 1; other values are rounded and clamped into 1..INT_MAX/2, so 0.4 gives
// 1 and 799.6 gives 800.
int to_pixels(double logical) {
    if (!std::isfinite(logical)) return 1;
    return static_cast<int>(std::clamp(std::lround(logical), 1L, long{INT_MAX / 2}));
}

// Uses the screen's RGBA visual when there is one, lets the app paint the window itself, and
// clears the view's background, so the window can be see-through.
void make_transparent(GtkWindow* win, WebKitWebView* view) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(win))))
        gtk_widget_set_visual(GTK_WIDGET(win), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

}  // namespace
}  // namespace detail

result<window> window::build(const app_handle& app, window_options options) {
    const auto& state = app.internal();
    const std::string failure = "cannot build the window \"" + options.label + "\": ";
    if (!state->running.load()) return fail(failure + "the application is not running");
    if (!main_thread::on_main_thread()) return fail(failure + "windows are built on the main thread");
    auto& toolkit = detail::toolkit_of(*state);
    {
        std::lock_guard guard(toolkit.lock);
        // The label is checked under the lock, which is released while the widgets are built and
        // taken again to register; both steps run on the main thread.
        if (toolkit.windows.contains(options.label)) return fail(failure + "a window with that label exists already");
    }
    auto context = detail::shared_web_context(*state);
    if (!context) return fail(failure + context.error().message);

    using detail::gobject_ptr;
    auto impl = std::make_shared<detail::window_impl>(state, options.label, std::move(options.on_download));
    impl->window = gobject_ptr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    impl->content = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    impl->view = gobject_ptr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager", impl->content.get(), nullptr)));
    GtkWindow* win = impl->gtk_window();
    WebKitWebView* view = impl->web_view();

    gtk_window_set_title(win, options.title.c_str());
    // Both sides go through to_pixels, so an inner size of 800.0 by 600.0 asks for 800x600 and a
    // zero or NaN side asks for 1.
    gtk_window_set_default_size(win, detail::to_pixels(options.inner_size.width),
                                detail::to_pixels(options.inner_size.height));
    // The web view asks for no size at all, and GTK then gives a fixed-size window a 200x200 floor;
    // the request on the view is the minimum inner size and lets the default size hold.
    const logical_size minimum = options.min_inner_size.value_or(logical_size{1, 1});
    gtk_widget_set_size_request(GTK_WIDGET(view), detail::to_pixels(minimum.width), detail::to_pixels(minimum.height));
    gtk_window_set_resizable(win, options.resizable);
    gtk_window_set_decorated(win, options.decorations);
    gtk_window_set_keep_above(win, options.always_on_top);
    gtk_window_set_focus_on_map(win, options.focused);
    if (options.transparent) detail::make_transparent(win, view);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

    using detail::signal_connection;
    // Every handler gets the raw impl pointer; the connections are members of the impl, so they
    // are disconnected no later than the impl itself is destroyed.
    auto* data = impl.get();
    impl->connections.push_back(signal_connection::connect(win, "delete-event", detail::on_delete, data));
    impl->connections.push_back(signal_connection::connect(win, "destroy", detail::on_destroy, data));
    impl->connections.push_back(signal_connection::connect(win, "configure-event", detail::on_configure, data));
    impl->connections.push_back(signal_connection::connect(win, "size-allocate", detail::on_size_allocate, data));
    impl->connections.push_back(signal_connection::connect(win, "focus-in-event", detail::on_focus_in, data));
    impl->connections.push_back(signal_connection::connect(win, "focus-out-event", detail::on_focus_out, data));
    impl->connections.push_back(signal_connection::connect(view, "load-changed", detail::on_load_changed, data));

    {
        std::lock_guard guard(toolkit.lock);
        toolkit.windows.emplace(impl->label, impl);
        // alive turns true in the same locked step as registration, so find_window and alive agree
        // from here on.
        impl->alive.store(true);
    }
    // The bridge and the hooks run after registration, so they can already find the window by its
    // view, and before the first load starts.
    detail::attach_bridge(*impl);
    for (const auto& hook : toolkit.web_view_hooks) hook(*impl);

    // An empty href loads nothing and leaves the view blank.
    if (!options.url.href().empty()) webkit_web_view_load_uri(view, options.url.href().c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (options.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
    if (options.visible) gtk_widget_show(GTK_WIDGET(win));
    return window(impl);
}

const std::string& window::label() const { return m_impl->label; }

app_handle window::app() const { return app_handle(m_impl->app); }

bool window::alive() const { return m_impl->alive.load(); }

void window::set_progress_bar(progress_status status, std::optional<std::uint64_t> percent) const {
    // Posted with its own copy of the impl pointer; a window destroyed before the task runs
    // changes nothing.
    main_thread::post([impl = m_impl, status, percent] {
        if (impl->alive.load()) detail::show_launcher_progress(*impl->app, status, percent);
    });
}

// Like a user's close that nothing holds back: close_requested, then destroyed.
void window::close() const {
    // Listeners hear close_requested first and may destroy the window themselves, hence the second
    // alive check before destroying it.
    main_thread::post([impl = m_impl] {
        if (!impl->alive.load()) return;
        detail::notify(*impl, window_event{window_event::kind::close_requested});
        if (impl->alive.load() && impl->gtk_window()) gtk_widget_destroy(GTK_WIDGET(impl->gtk_window()));
    });
}

}  // namespace fw
