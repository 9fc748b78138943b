/*
 * Tells the user and the pages how an update is going, through the log, a "tn-app-update" event,
 * the overlay's taskbar progress and, for a chosen update that fails, a warning dialog.
 * update_failed drives the others in a fixed order, and the dialog's answer comes back later
 * through open_downloads_page.
 */
#include "src/updates/update_feedback.hpp"

#include <fmt/format.h>

#include <fw/opener.hpp>
#include <fw/window.hpp>

#include "config/app_identity.hpp"
#include "config/release_settings.hpp"
#include "src/main/shell_log.hpp"
#include "src/sidecar/backend_process.hpp"

namespace tornavel {

fw::json update_event(std::string_view phase, std::string_view version, std::optional<std::string_view> message) {
    fw::json payload = fw::json::object();
    payload["phase"] = phase;
    payload["version"] = version;
    // The key is always present, so pages can read "message" without checking for it.
    payload["message"] = message ? fw::json(*message) : fw::json(nullptr);
    return payload;
}

void announce_update(const fw::app_handle& app, std::string_view phase, std::string_view version,
                     std::optional<std::string_view> message) {
    app.emit("tn-app-update", update_event(phase, version, message));
}

void taskbar_progress(const fw::app_handle& app, TaskbarStatus status, std::optional<std::uint64_t> percent) {
    // Without an overlay window the progress is dropped quietly.
    if (auto window = app.get_window("overlay"))
        window->set_progress_bar(static_cast<fw::progress_status>(status), percent);
}

fw::dialog::message update_failure_dialog(std::string_view product_title, std::string_view version,
                                          std::string_view detail, std::string_view current_version) {
    // The detail goes between a colon and a full stop, so it is written without a closing full
    // stop, as "the download failed (...)".
    return fw::dialog::message{
        .text = fmt::format("{} couldn't update to {}: {}.\n\nNothing has changed: you are still on {}. "
                            "You can install the new version yourself from {}.",
                            product_title, version, detail, current_version, release_settings.downloads_host),
        .title = fmt::format("{} update didn't install", product_title),
        .kind = fw::dialog::message_kind::warning,
        .buttons = fw::dialog::buttons::ok_cancel_custom("Open downloads page", "Close"),
    };
}

void update_failed(const fw::app_handle& app, const fw::update& update, std::string_view detail, bool automatic) {
    // The log line comes first: it survives a window, page or dialog that cannot be reached.
    log_fallback(app, packaged(app), fmt::format("update {}: {}", update.version(), detail));
    // Clearing the progress first means a failed download leaves no half-filled bar on the
    // taskbar.
    taskbar_progress(app, TaskbarStatus::None, std::nullopt);
    announce_update(app, "failed", update.version(), detail);
    // An automatic update never raises a dialog; the log, taskbar and page event are all it gets.
    if (automatic) return;

    const auto* dialogs = app.plugin<fw::dialog::plugin>();
    // Without the dialog plug-in, the failure is still reported through the three channels above.
    if (!dialogs) return;
    const std::string title = edition_title(shell_edition(app.context().config.identifier));
    // The callback takes its own copy of the handle, because the dialog is not waited for and
    // outlives this call.
    dialogs->show(update_failure_dialog(title, update.version(), detail, update.current_version()),
                  [app](bool accepted) { open_downloads_page(app, accepted); });
}

// The handle is not needed here; the page is opened from the configured downloads host alone.
void open_downloads_page(const fw::app_handle&, bool accepted) {
    if (!accepted) return;
    // Neither a URL that will not parse nor a failure to open it is reported.
    if (auto page = fw::url::parse(fmt::format("https://{}/", release_settings.downloads_host)))
        (void)fw::opener::open_url(*page);
}

}  // namespace tornavel
