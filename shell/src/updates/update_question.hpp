#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fw/app.hpp>
#include <fw/dialog.hpp>
#include <fw/updater.hpp>

namespace tornavel {

enum class UpdateChoice { UpdateNow, AlwaysAutomatically, NotNow };

struct UpdateQuestion {
    std::string title;
    std::string text;
};

// "Update <product>" and the offer: versions, the release notes (trimmed, at most 600 characters)
// when there are any, and what installing involves.
UpdateQuestion update_question(std::string_view product_title, std::string_view version,
                               std::string_view current_version, const std::optional<std::string>& notes);

// What a dialog answer means: the yes and no positions and their labels install, anything else declines.
UpdateChoice update_choice(const fw::dialog::answer& answer);

// Asks the user what to do with the offered update; a question that cannot be asked declines.
// Blocks until the user answers.
UpdateChoice ask_to_update(const fw::app_handle& app, const fw::update& update);

// Shows the question and blocks until it is answered. For the blocking pool, never the main thread's loop.
fw::dialog::answer show_update_question(fw::app_handle app, std::string title, std::string text);

}  // namespace tornavel
