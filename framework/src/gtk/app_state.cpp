#include "gtk/app_state.hpp"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <utility>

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
        if (!app.exit_code) app.exit_code = code;
    }
    app.quit.store(true);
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

std::filesystem::path running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // The kernel marks an image whose file was replaced or removed; the file to start is the one
    // now at that path.
    constexpr std::string_view replaced = " (deleted)";
    const std::string text = path.string();
    if (text.ends_with(replaced) && !std::filesystem::exists(path, ec))
        return text.substr(0, text.size() - replaced.size());
    return path;
}

std::vector<std::string> running_arguments() {
    std::string raw;
    if (const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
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
