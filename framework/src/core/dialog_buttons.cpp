/*
 * Maps each button set to the buttons a message dialog shows, left to right, and to the answer
 * closing the dialog gives. The framework's own labels carry mnemonics and fixed answer kinds;
 * custom labels answer custom with their own text, and only the first button's answer is marked
 * first_button.
 */
#include "core/dialog_buttons.hpp"

namespace fw::dialog::detail {
namespace {

answer plain(answer::kind type) { return answer{.type = type, .label = {}, .first_button = false}; }

answer custom(const std::string& label, bool first) {
    return answer{.type = answer::kind::custom, .label = label, .first_button = first};
}

button_spec own(const char* label, answer::kind type) { return {label, true, plain(type)}; }

}  // namespace

// Response ids are button indices, so negative ids and ids past the last button give closed.
const answer& button_layout::answer_for(int response) const {
    if (response >= 0 && static_cast<std::size_t>(response) < buttons.size())
        return buttons[static_cast<std::size_t>(response)].chosen;
    return closed;
}

button_layout layout_of(const buttons& set) {
    using k = buttons::kind;
    const answer cancel = plain(answer::kind::cancel);
    switch (set.type) {
        case k::ok:
            return {{own("_OK", answer::kind::ok)}, cancel};
        case k::ok_cancel:
            return {{own("_OK", answer::kind::ok), own("_Cancel", answer::kind::cancel)}, cancel};
        case k::yes_no:
            return {{own("_Yes", answer::kind::yes), own("_No", answer::kind::no)}, cancel};
        case k::yes_no_cancel:
            return {{own("_Yes", answer::kind::yes), own("_No", answer::kind::no),
                     own("_Cancel", answer::kind::cancel)},
                    cancel};
        case k::ok_custom:
            return {{{set.yes_or_ok, false, custom(set.yes_or_ok, true)}}, cancel};
        case k::ok_cancel_custom:
            // With custom labels, closing answers as the last button does; with the framework's
            // labels it answers plain cancel.
            return {{{set.yes_or_ok, false, custom(set.yes_or_ok, true)},
                     {set.no_or_cancel, false, custom(set.no_or_cancel, false)}},
                    custom(set.no_or_cancel, false)};
        case k::yes_no_cancel_custom:
            return {{{set.yes_or_ok, false, custom(set.yes_or_ok, true)},
                     {set.no_or_cancel, false, custom(set.no_or_cancel, false)},
                     {set.cancel, false, custom(set.cancel, false)}},
                    custom(set.cancel, false)};
    }
    // Reached only for a kind value outside the enumerators; it falls back to a single OK button.
    return {{own("_OK", answer::kind::ok)}, cancel};
}

}  // namespace fw::dialog::detail
