/*
 * Holds the application's shared state. The constructor fixes context, paths, executable and
 * arguments. request_exit records the first exit code and wakes the loop, live_windows snapshots
 * the live windows under the lock, release_main_thread_state drops main-thread objects, and
 * running_arguments reads this process's command line.
 */
#include "gtk/app_state.hpp"

#include <glib.h>

#include <utility>

#include "core/read_file.hpp"
#include "gtk/commands/resource_table.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail {

app_state::app_state(app_context ctx, std::filesystem::path exe, std::vector<std::string> args)
    : context(std::move(ctx)),
      paths(context.config.product_name, context.config.identifier, exe, context.development_output_dir),
      executable(std::move(exe)),
      arguments(std::move(args)) {}

app_state::~app_state() = default;

void request_exit(app_state& app, int code) {
    {
        std::lock_guard guard(app.lock);
        // Only the first request sets the code; later ones still set quit.
        if (!app.exit_code) app.exit_code = code;
    }
    app.quit.store(true);
    // With no running loop nothing waits on the context, so no wakeup is sent.
    if (app.running.load()) g_main_context_wakeup(nullptr);
}

void release_main_thread_state(app_state& app) {
    app.download_started.disconnect();
    // Taken out first: an object that looks for the table as it goes finds none (or makes a fresh one).
    std::exchange(app.resources, nullptr).reset();
    app.window_tracking.reset();
    app.launcher_entry.reset();
    app.web_context.reset();
}

std::vector<std::shared_ptr<window_impl>> live_windows(const app_state& app) {
    std::lock_guard guard(app.lock);
    std::vector<std::shared_ptr<window_impl>> out;
    out.reserve(app.windows.size());
    for (const auto& [label, w] : app.windows)
        if (w->alive.load()) out.push_back(w);
    return out;
}

std::vector<std::string> running_arguments() {
    // The file is NUL-separated: "a\0b\0" yields "a" and "b", and the trailing NUL adds no empty
    // argument. An unreadable file yields no arguments.
    const std::string raw = read_file("/proc/self/cmdline").value_or("");
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        out.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace fw::detail
