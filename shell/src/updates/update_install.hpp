#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <fw/app.hpp>
#include <fw/updater.hpp>

namespace tornavel {

// What the taskbar has been told of one download: the bytes so far and the last whole percentage shown.
class DownloadProgress {
public:
    // Counts a chunk; gives the percentage to show when the total is known and the whole
    // percentage differs from the last one shown (capped at 100), otherwise nothing.
    std::optional<std::uint64_t> count(std::uint64_t chunk, std::optional<std::uint64_t> total);

private:
    std::uint64_t m_downloaded = 0;
    std::optional<std::uint64_t> m_last_percent;
};

// The download's per-chunk callback: counts the chunk and shows a changed percentage on the taskbar.
void report_download_progress(const fw::app_handle& app, DownloadProgress& progress, std::size_t chunk,
                              std::optional<std::uint64_t> total);

// Downloads, installs, stops the backend and restarts; returns only after a reported failure.
void install_update(const fw::app_handle& app, const fw::update& update, bool automatic);

}  // namespace tornavel
