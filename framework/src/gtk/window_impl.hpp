// One window as the framework holds it: its GTK window, its web view and that view's own content
// manager, the page-event queue and the state behind its events.
// Main thread, except `label`, `app` and `alive`, which any thread may read.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/json.hpp"
#include "fw/window.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/signal_connection.hpp"
#include "ipc/bridge_wire.hpp"

namespace fw::detail {

struct app_model;
struct app_toolkit;

struct window_impl : std::enable_shared_from_this<window_impl> {
    window_impl(std::shared_ptr<app_model> app, std::string label, download_handler on_download);
    ~window_impl();
    window_impl(const window_impl&) = delete;
    window_impl& operator=(const window_impl&) = delete;

    const std::string label;
    // Kept while the window lives; dropped when it is destroyed.
    const std::shared_ptr<app_model> app;
    std::atomic<bool> alive{false};

    // Null once the window is destroyed.
    GtkWindow* gtk_window() const { return window.get(); }
    WebKitWebView* web_view() const { return view.get(); }
    // The web view's own manager: a message handler attached to it hears this view only.
    WebKitUserContentManager* content_manager() const { return content.get(); }

    download_handler on_download;

    gobject_ptr<GtkWindow> window;
    gobject_ptr<WebKitWebView> view;
    gobject_ptr<WebKitUserContentManager> content;
    std::vector<signal_connection> connections;

    // Where the view's document stands: page events wait while it is not known (loading before
    // the commit) or not ready (committed, still loading), for as long as it may listen.
    enum class page_stage { loading, committed, ready };
    page_stage stage = page_stage::loading;
    std::deque<std::pair<std::string, std::string>> pending_events;  // name, payload as JSON text

    // The address the view showed when last asked, judged once; see shown_page().
    bridge::shown_page shown;

    std::optional<logical_position> last_position;
    std::optional<logical_size> last_size;
};

// Hands an event to the page of `w` (main thread): a call of
//   window[<wire_names::global_object>].__dispatch(name, payload)
// made in the page's own world with the name and the parsed payload as arguments, when the page
// defines that function; nothing happens when it does not. Only a page that the access checker lets
// call "plugin:event|listen" (its address as the view shows it at delivery, the window's label) gets
// events; for any other page they are dropped. Queued until the page is ready, and judged then.
void dispatch_event(window_impl& w, std::string name, std::string payload_json);

// Tracks whether the page can take events, and hands it those that waited. Main thread.
void page_load_changed(window_impl& w, WebKitLoadEvent event);

// The page the view of `w` shows now, re-read when its address has changed since the last call.
// Main thread, while the view lives.
const bridge::shown_page& shown_page(window_impl& w);

// The window whose web view is `view`, if it is one of the application's. Main thread.
std::shared_ptr<window_impl> find_window(const app_toolkit& toolkit, WebKitWebView* view);

}  // namespace fw::detail
