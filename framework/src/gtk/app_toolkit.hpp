// What an application holds of the toolkit: its windows, web context, page commands and the
// native objects its pages made. Reached through app_model::toolkit; fields say which thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_model.hpp"
#include "fw/ipc.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/signal_connection.hpp"

namespace fw::detail {

struct window_impl;
namespace commands {
class resource_table;
}

// Runs for every web view after it is made and before it loads anything; plug-ins add theirs in
// their setup to attach scripts and message handlers to the view's own content manager.
using web_view_hook = std::function<void(window_impl&)>;

struct app_toolkit {
    app_toolkit();
    ~app_toolkit();
    app_toolkit(const app_toolkit&) = delete;
    app_toolkit& operator=(const app_toolkit&) = delete;

    // The page commands the IPC bridge dispatches to, filled as the application is built.
    ipc::command_registry commands;

    // Main thread, before the first window.
    std::vector<web_view_hook> web_view_hooks;

    // Any thread, under `lock`.
    mutable std::mutex lock;
    std::map<std::string, std::shared_ptr<window_impl>, std::less<>> windows;

    // Main thread only; released before run() returns.
    gobject_ptr<WebKitWebContext> web_context;
    signal_connection download_started;
    gobject_ptr<GObject> launcher_entry;
    // The native objects that pages made, once they make one.
    std::unique_ptr<commands::resource_table> resources;
    // The emission hooks that follow presses and states of the windows; removed as it goes.
    std::shared_ptr<void> window_tracking;

    // Main thread: the tray library's file; empty for the usual one.
    std::string indicator_library_name;
};

// The toolkit part of an application that app_builder made (run or detach); windows, web views and
// page commands exist only in those, so code reached from them may count on it. Any thread.
app_toolkit& toolkit_of(const app_model& app);

// The windows alive now, in label order; none for a detached app. Any thread.
std::vector<std::shared_ptr<window_impl>> live_windows(const app_model& app);

// Destroys every window, as a user closing them would; each one's destroyed event still reaches the
// listeners. Main thread.
void destroy_all_windows(app_model& app);

// Drops what the application holds for the main thread (see app_toolkit), once its loop has ended.
void release_main_thread_state(app_model& app);

// Replaces the process with a fresh start of the executable. Main thread while the loop runs.
[[noreturn]] void restart_now(app_model& app);

}  // namespace fw::detail
