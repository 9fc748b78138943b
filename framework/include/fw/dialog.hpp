// The message-dialog plug-in: dialogs with title, text, kind and buttons, blocking or with a callback.
// show_blocking: any thread (from a worker it waits for the main thread); show: any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fw/app.hpp"

namespace fw::dialog {

enum class message_kind { info, warning, error };

struct buttons {
    enum class kind { ok, ok_cancel, yes_no, yes_no_cancel, ok_custom, ok_cancel_custom, yes_no_cancel_custom };
    kind type = kind::ok;
    // Custom labels, in the positions their names give. They show exactly as written: an
    // underscore is an underscore, not an access key.
    std::string yes_or_ok;
    std::string no_or_cancel;
    std::string cancel;

    static buttons ok() { return {}; }
    static buttons ok_cancel() { return {kind::ok_cancel, {}, {}, {}}; }
    static buttons yes_no() { return {kind::yes_no, {}, {}, {}}; }
    static buttons yes_no_cancel() { return {kind::yes_no_cancel, {}, {}, {}}; }
    static buttons ok_custom(std::string ok) { return {kind::ok_custom, std::move(ok), {}, {}}; }
    static buttons ok_cancel_custom(std::string ok, std::string cancel) {
        return {kind::ok_cancel_custom, std::move(ok), std::move(cancel), {}};
    }
    static buttons yes_no_cancel_custom(std::string yes, std::string no, std::string cancel) {
        return {kind::yes_no_cancel_custom, std::move(yes), std::move(no), std::move(cancel)};
    }
};

// yes, no, ok, cancel, or the label of the custom button chosen. Closing the dialog without a
// button (Escape, the window's close button) answers like its cancel-position button: its custom
// label when it has one, else cancel.
struct answer {
    enum class kind { yes, no, ok, cancel, custom };
    kind type = kind::cancel;
    std::string label;          // custom only
    bool first_button = false;  // custom only: the label is the first (accepting) button's

    // The first (accepting) button was chosen.
    bool accepted() const { return type == kind::yes || type == kind::ok || (type == kind::custom && first_button); }
};

struct message {
    std::string text;
    std::string title;
    message_kind kind = message_kind::info;
    dialog::buttons buttons = dialog::buttons::ok();
};

class plugin final : public fw::plugin {
public:
    std::string_view name() const override { return "dialog"; }
    result<void> setup(const app_handle& app, const json& config) override;

    // Blocks until the user answers. On the main thread the dialog runs a loop of its own (the
    // setup hook may call it before any window exists); elsewhere the caller waits while the main
    // loop runs the dialog, so a worker must not call it once the loop has ended. No parent window.
    answer show_blocking(const message& m) const;
    // Returns at once; `done` gets whether the first (accepting) button was chosen, on a thread
    // of its own once the dialog has closed. Closing the dialog without a button gives false.
    void show(const message& m, std::function<void(bool accepted)> done) const;
};

}  // namespace fw::dialog
