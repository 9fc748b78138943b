/*
 * The once-per-launch update check. It builds an updater, pointed at the channel's endpoints when
 * TORNAVEL_UPDATE_CHANNEL names a usable channel. It checks for an update, then either installs it
 * straight away when the backend's settings enable automatic updates, or asks the user. Every
 * failure before installing is logged and ends the task; after that, install_update reports for
 * itself.
 */
#include "src/updates/update_task.hpp"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <string>

#include <fw/runtime.hpp>
#include <fw/unicode.hpp>
#include <fw/updater.hpp>

#include "src/main/shell_log.hpp"
#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/backend_process.hpp"
#include "src/updates/quoted_literal.hpp"
#include "src/updates/update_channel.hpp"
#include "src/updates/update_install.hpp"
#include "src/updates/update_question.hpp"

namespace tornavel {
namespace {

// An unset or empty variable, or one that is not valid UTF-8, means no channel, and the default
// endpoints are used.
std::optional<std::string> update_channel() {
    const char* value = std::getenv("TORNAVEL_UPDATE_CHANNEL");
    if (!value || !*value || !fw::unicode::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// The builder pointed at the channel's endpoints, or nothing when the channel cannot be served.
std::optional<fw::updater_builder> for_channel(const fw::app_handle& app, const fw::updater_builder& builder,
                                               const std::string& channel) {
    // Any step that gives nothing refuses the channel: an unknown name, a missing "/updates/", a
    // URL that will not parse, or a builder that rejects the list.
    auto texts = channel_endpoints(channel, configured_endpoints(app.context().config.plugins));
    if (!texts) return std::nullopt;
    auto urls = parse_endpoint_urls(*texts);
    if (!urls) return std::nullopt;
    // The builder passed in is left as it was; the pointed copy replaces it only on success.
    auto pointed = builder.endpoints(std::move(*urls));
    if (!pointed) return std::nullopt;
    return std::move(*pointed);
}

}  // namespace

void check_for_updates(fw::app_handle app) {
    const auto* updates = app.plugin<fw::updater_plugin>();
    if (!updates) {
        log_fallback(app, packaged(app), "updater unavailable: the updater plug-in is not registered");
        return;
    }
    fw::updater_builder builder = updates->builder(app);
    // A channel that is set but unusable ends the check; it never falls back to the configured
    // endpoints.
    if (auto channel = update_channel()) {
        auto pointed = for_channel(app, builder, *channel);
        if (!pointed) {
            log_fallback(app, packaged(app), fmt::format("update channel {} is not usable; not checking for updates",
                                          quoted_literal(*channel)));
            return;
        }
        builder = std::move(*pointed);
        log_fallback(app, packaged(app), fmt::format("update channel: {}", *channel));
    }

    auto updater = builder.build();
    if (!updater) {
        log_fallback(app, packaged(app), fmt::format("updater unavailable: {}", updater.error().message));
        return;
    }
    auto found = updater->check();
    if (!found) {
        log_fallback(app, packaged(app), fmt::format("update check failed: {}", found.error().message));
        return;
    }
    // No update found: nothing to log or show.
    if (!*found) return;
    const fw::update& update = **found;

    std::optional<fw::json> settings;
    try {
        // Blocks this worker for up to 180 tries, about 90 seconds, while the backend starts.
        settings = fw::runtime::spawn_blocking(wait_for_backend_settings).get();
    } catch (...) {
        // A settings job that ends abnormally counts as no answer.
    }
    // Missing or failed settings read as not enabled, so the user is asked instead.
    if (auto_update_enabled(settings)) {
        // Passing true marks the update automatic, so a failure raises no dialog.
        install_update(app, update, true);
        return;
    }
    switch (ask_to_update(app, update)) {
        case UpdateChoice::UpdateNow:
            install_update(app, update, false);
            return;
        case UpdateChoice::AlwaysAutomatically:
            // A failed save only costs the preference for later launches; this update still
            // installs.
            if (!save_backend_setting("auto_update", true))
                log_fallback(app, packaged(app), "could not save auto_update; installing this one anyway");
            // Still the user's choice for this one: its failure gets the dialog.
            install_update(app, update, false);
            return;
        case UpdateChoice::NotNow:
            log_fallback(app, packaged(app), fmt::format("update {} offered; user chose not now", update.version()));
            return;
    }
}

std::optional<fw::json> wait_for_backend_settings() {
    using namespace std::chrono_literals;
    // 180 tries with 179 pauses of 500 ms: at most 89.5 seconds of sleep, plus the time each probe
    // takes.
    return until_answered(180, 500ms, backend_settings);
}

bool auto_update_enabled(const std::optional<fw::json>& settings) {
    // Only a real boolean counts: {"auto_update":"true"} is a string and gives false.
    if (!settings || !settings->is_object()) return false;
    const auto member = settings->find("auto_update");
    return member != settings->end() && member->is_boolean() && member->get<bool>();
}

}  // namespace tornavel
