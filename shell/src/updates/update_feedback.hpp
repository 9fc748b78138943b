#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <fw/app.hpp>
#include <fw/dialog.hpp>
#include <fw/json.hpp>
#include <fw/updater.hpp>

namespace tornavel {

enum class TaskbarStatus { None = 0, Normal = 1, Indeterminate = 2 };

// The payload of "tn-app-update": "message" (null unless given), "phase" and "version".
fw::json update_event(std::string_view phase, std::string_view version, std::optional<std::string_view> message);

// Tells every page which phase the update is in: "downloading", "installing" or "failed".
void announce_update(const fw::app_handle& app, std::string_view phase, std::string_view version,
                     std::optional<std::string_view> message);

// Sets or clears the download progress on the overlay window's taskbar entry, if the window exists.
void taskbar_progress(const fw::app_handle& app, TaskbarStatus status, std::optional<std::uint64_t> percent);

// The warning shown when an update the user chose did not install; its first button opens the downloads page.
fw::dialog::message update_failure_dialog(std::string_view product_title, std::string_view version,
                                          std::string_view detail, std::string_view current_version);

// Reports a failed download or install: log, taskbar, page and, unless it was automatic, a dialog
// that is not waited for.
void update_failed(const fw::app_handle& app, const fw::update& update, std::string_view detail, bool automatic);

// The failure dialog's answer: the downloads page opens only when the user asked for it.
void open_downloads_page(const fw::app_handle& app, bool accepted);

}  // namespace tornavel
