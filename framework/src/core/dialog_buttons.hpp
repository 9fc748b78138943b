// Which buttons a message dialog shows and what each one, or closing the dialog, answers.
// Any thread (plain data).
#pragma once

#include <string>
#include <vector>

#include "fw/dialog.hpp"

namespace fw::dialog::detail {

struct button_spec {
    std::string label;
    bool mnemonic = false;  // only the framework's own labels carry an underlined access key
    answer chosen;
};

struct button_layout {
    // Left to right; the first one is the accepting, default button. Response ids are the indices.
    std::vector<button_spec> buttons;
    answer closed;

    // The answer for a GTK response id; anything that is not a button (Escape, the window closed,
    // the dialog destroyed) is `closed`.
    const answer& answer_for(int response) const;
    static bool accepting(int response) { return response == 0; }
};

button_layout layout_of(const buttons& set);

}  // namespace fw::dialog::detail
