#include "gtk/app_toolkit.hpp"

#include <utility>

#include "gtk/commands/resource_table.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail {

app_toolkit::app_toolkit() = default;
app_toolkit::~app_toolkit() = default;

app_toolkit& toolkit_of(const app_model& app) { return *app.toolkit; }

void release_main_thread_state(app_model& app) {
    if (!app.toolkit) return;
    auto& toolkit = *app.toolkit;
    toolkit.download_started.disconnect();
    // Taken out first: an object that looks for the table as it goes finds none (or makes a fresh one).
    std::exchange(toolkit.resources, nullptr).reset();
    toolkit.window_tracking.reset();
    toolkit.launcher_entry.reset();
    toolkit.web_context.reset();
}

std::vector<std::shared_ptr<window_impl>> live_windows(const app_model& app) {
    if (!app.toolkit) return {};
    std::lock_guard guard(app.toolkit->lock);
    std::vector<std::shared_ptr<window_impl>> out;
    out.reserve(app.toolkit->windows.size());
    for (const auto& [label, w] : app.toolkit->windows)
        if (w->alive.load()) out.push_back(w);
    return out;
}

}  // namespace fw::detail
