/*
 * Builds the update offer and turns the user's answer into a choice. ask_to_update composes the
 * question, runs show_update_question on the blocking pool, where the dialog may block, waits for
 * it, and maps the answer through update_choice. Any failure along the way declines the update for
 * this launch.
 */
#include "src/updates/update_question.hpp"

#include <fmt/format.h>

#include <fw/runtime.hpp>
#include <fw/unicode.hpp>

#include "config/app_identity.hpp"
#include "src/updates/clip.hpp"

namespace tornavel {

UpdateQuestion update_question(std::string_view product_title, std::string_view version,
                               std::string_view current_version, const std::optional<std::string>& notes) {
    std::string notes_block;
    if (notes) {
        const std::string_view trimmed = fw::unicode::trim(*notes);
        // Notes that are only white space give no "What's new" block; longer ones are cut to 600
        // scalars plus "...".
        if (!trimmed.empty()) notes_block = fmt::format("\n\nWhat's new:\n{}", clip(trimmed, 600));
    }
    const std::string install_note = fmt::format(
        "{} will download the update, ask for your password to install it, then restart.", product_title);
    return UpdateQuestion{
        .title = fmt::format("Update {}", product_title),
        .text = fmt::format("{} {} is available. You have {}.{}\n\n{}", product_title, version, current_version,
                            notes_block, install_note),
    };
}

UpdateChoice update_choice(const fw::dialog::answer& answer) {
    using kind = fw::dialog::answer::kind;
    switch (answer.type) {
        case kind::yes: return UpdateChoice::UpdateNow;
        // "No" means always-automatic because show_update_question gives that label the second,
        // "no" position.
        case kind::no: return UpdateChoice::AlwaysAutomatically;
        case kind::ok:
        case kind::cancel: return UpdateChoice::NotNow;
        // These labels must match the buttons in show_update_question exactly; if one changes, the
        // other must change too.
        case kind::custom:
            if (answer.label == "Update now") return UpdateChoice::UpdateNow;
            if (answer.label == "Always update automatically") return UpdateChoice::AlwaysAutomatically;
            return UpdateChoice::NotNow;
    }
    // Reached only for an answer type outside the enumerators listed above.
    return UpdateChoice::NotNow;
}

UpdateChoice ask_to_update(const fw::app_handle& app, const fw::update& update) {
    auto question = update_question(edition_title(shell_edition(app.context().config.identifier)), update.version(),
                                    update.current_version(), update.notes());
    try {
        // The question is moved into the job and the handle copied, so the job owns everything it
        // uses; .get() blocks this thread until the dialog is answered.
        return update_choice(fw::runtime::spawn_blocking([app, question = std::move(question)]() mutable {
                                 return show_update_question(app, std::move(question.title), std::move(question.text));
                             }).get());
    } catch (...) {
        // A question job that ends abnormally gives no answer: the update waits for the next launch.
        return UpdateChoice::NotNow;
    }
}

fw::dialog::answer show_update_question(fw::app_handle app, std::string title, std::string text) {
    const auto* dialogs = app.plugin<fw::dialog::plugin>();
    // Without the dialog plug-in, a default-constructed answer goes back to be read by
    // update_choice.
    if (!dialogs) return {};
    return dialogs->show_blocking(fw::dialog::message{
        .text = std::move(text),
        .title = std::move(title),
        .kind = fw::dialog::message_kind::info,
        .buttons = fw::dialog::buttons::yes_no_cancel_custom("Update now", "Always update automatically", "Not now"),
    });
}

}  // namespace tornavel
