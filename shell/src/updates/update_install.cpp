/*
 * Runs one update from download to restart, keeping the taskbar and pages told of each phase. A
 * DownloadProgress turns the download's chunk callbacks into whole percentages, and only changed
 * ones reach the taskbar. Any failed step goes to update_failed and ends the run; success stops
 * the backend and restarts the app.
 */
#include "src/updates/update_install.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <string>

#include "src/main/shell_log.hpp"
#include "src/sidecar/backend_process.hpp"
#include "src/updates/update_feedback.hpp"

namespace tornavel {

// Keeps a running byte total and reports a percentage only when it moves to a new whole value.
std::optional<std::uint64_t> DownloadProgress::count(std::uint64_t chunk, std::optional<std::uint64_t> total) {
    m_downloaded += chunk;
    // With the total unknown or zero, bytes are still counted, but no percentage is given, which
    // also avoids a division by zero.
    if (!total || *total == 0) return std::nullopt;
    // For example, 2,500 of 10,000 bytes gives 25; byte counts past the total stay at 100.
    const std::uint64_t percent = std::min<std::uint64_t>(m_downloaded * 100 / *total, 100);
    // On the first chunk there is no last percentage yet, so even 0 is reported.
    if (m_last_percent == percent) return std::nullopt;
    m_last_percent = percent;
    return percent;
}

void report_download_progress(const fw::app_handle& app, DownloadProgress& progress, std::size_t chunk,
                              std::optional<std::uint64_t> total) {
    if (auto percent = progress.count(chunk, total)) taskbar_progress(app, TaskbarStatus::Normal, percent);
}

void install_update(const fw::app_handle& app, const fw::update& update, bool automatic) {
    const std::string version = update.version();
    log_fallback(app, packaged(app), fmt::format("update {}: downloading ({})", version,
                                  automatic ? "automatically" : "user chose to update"));
    announce_update(app, "downloading", version, std::nullopt);
    // The bar stays indeterminate until the first known percentage replaces it.
    taskbar_progress(app, TaskbarStatus::Indeterminate, std::nullopt);

    DownloadProgress progress;
    auto package = update.download(
        [&app, &progress](std::size_t chunk, std::optional<std::uint64_t> total) {
            report_download_progress(app, progress, chunk, total);
        },
        [] {});
    if (!package) {
        update_failed(app, update, fmt::format("the download failed ({})", package.error().message), automatic);
        return;
    }

    announce_update(app, "installing", version, std::nullopt);
    // Installing reports no percentage, so the bar goes back to indeterminate.
    taskbar_progress(app, TaskbarStatus::Indeterminate, std::nullopt);
    if (auto installed = update.install(*package); !installed) {
        update_failed(app, update, fmt::format("installing it failed ({})", installed.error().message), automatic);
        return;
    }

    log_fallback(app, packaged(app), fmt::format("update {}: installed, restarting", version));
    // The backend is stopped before the restart, so the new version does not find the old backend
    // still running.
    stop_backend(app);
    app.restart();
}

}  // namespace tornavel
