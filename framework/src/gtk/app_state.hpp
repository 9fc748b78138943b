// What an application is made of once built: context, paths, managed state, plug-ins, listeners,
// its windows and how its event loop ends. Shared by every app_handle.
// Fields say which thread may touch them.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "fw/app.hpp"
#include "fw/context.hpp"
#include "fw/ipc.hpp"
#include "fw/paths.hpp"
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

struct app_state {
    app_state(app_context context, std::filesystem::path executable, std::vector<std::string> arguments);
    ~app_state();
    app_state(const app_state&) = delete;
    app_state& operator=(const app_state&) = delete;

    // Fixed when made; any thread.
    const app_context context;
    const path_resolver paths;
    // The executable as it was when the application started, and its command line, for restart().
    const std::filesystem::path executable;
    const std::vector<std::string> arguments;

    // Filled by the builder before the loop runs, read-only afterwards; any thread.
    std::map<std::type_index, std::shared_ptr<void>> managed;
    std::vector<std::unique_ptr<fw::plugin>> plugins;
    std::vector<window_event_listener> listeners;
    // The page commands the IPC bridge dispatches to, filled as the application is built.
    ipc::command_registry commands;

    // Main thread, before the first window.
    std::vector<web_view_hook> web_view_hooks;

    // Set once run() has initialised GTK; windows can be built from then on.
    std::atomic<bool> running{false};
    // Checked by the loop after every iteration.
    std::atomic<bool> quit{false};

    // Any thread, under `lock`.
    mutable std::mutex lock;
    std::map<std::string, std::shared_ptr<window_impl>, std::less<>> windows;
    std::optional<int> exit_code;  // the first exit asked for wins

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

// Asks the loop to end with `code` (unless an earlier request already set one). Any thread.
void request_exit(app_state& app, int code);

// The windows alive now, in label order. Any thread.
std::vector<std::shared_ptr<window_impl>> live_windows(const app_state& app);

// The running executable's arguments, as the kernel reports them now.
std::vector<std::string> running_arguments();

// Destroys every window, as a user closing them would; each one's destroyed event still reaches the
// listeners. Main thread.
void destroy_all_windows(app_state& app);

// Drops what the application holds for the main thread (see app_state), once its loop has ended.
void release_main_thread_state(app_state& app);

// Replaces the process with a fresh start of the executable. Main thread while the loop runs.
[[noreturn]] void restart_now(app_state& app);

}  // namespace fw::detail
