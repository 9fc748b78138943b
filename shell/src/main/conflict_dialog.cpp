/*
 * Decides from the running backend's edition and version whether this shell must not start, and
 * shows that text in a blocking warning dialog. conflict_with returns text only when there is a
 * conflict. conflict_dialog needs the dialog plug-in and does nothing without it.
 */
#include "src/main/conflict_dialog.hpp"

#include <fmt/format.h>

#include <fw/dialog.hpp>

#include "config/app_identity.hpp"

namespace tornavel {

std::optional<ConflictText> conflict_with(std::string_view own_edition, std::string_view own_version,
                                          const RunningBuild& running) {
    const std::string own_title = edition_title(own_edition);
    const std::string running_title = edition_title(running.edition);
    // A different edition is a conflict whatever the versions, and the text names both titles.
    if (running.edition != own_edition) {
        return ConflictText{
            fmt::format("{} is already running.", running_title),
            fmt::format("{0} and {1} cannot run at the same time. Close {1} first, then open {0} again.",
                        own_title, running_title),
        };
    }
    // For the same edition, an unknown running version is not a conflict, and neither is an equal
    // one. For example, own 1.4.0 against a running 1.4.0, or against no version, gives nothing,
    // while a running 1.3.0 gives text.
    if (!running.version || *running.version == own_version) return std::nullopt;
    return ConflictText{
        fmt::format("{} {} is already running.", own_title, *running.version),
        fmt::format("This is {0} {1}. Two versions cannot share the port they both use, and the running one "
                    "would answer for this window. Close {0} {2} first, then open this one again.",
                    own_title, own_version, *running.version),
    };
}

void conflict_dialog(const fw::app_handle& app, std::string_view own_title, const ConflictText& text) {
    const auto* dialogs = app.plugin<fw::dialog::plugin>();
    // Without the dialog plug-in, nothing is shown and the call returns at once.
    if (!dialogs) return;
    dialogs->show_blocking(fw::dialog::message{
        .text = fmt::format("{}\n\n{}", text.headline, text.detail),
        .title = fmt::format("{} can't start", own_title),
        .kind = fw::dialog::message_kind::warning,
        .buttons = fw::dialog::buttons::ok(),
    });
}

}  // namespace tornavel
