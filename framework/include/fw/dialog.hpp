// The message-dialog plug-in: dialogs with title, text, kind and buttons, blocking or with a callback.
// show_blocking: any thread (from a worker it waits for the main thread); show: any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fw/app.hpp"

namespace fw::dialog {

enum class message_kind { info, warning, error };

struct buttons {
    enum class kind { ok, ok_cancel, yes_no, yes_no_cancel, ok_custom, ok_cancel_custom, yes_no_cancel_custom };
    kind type = kind::ok;
    // Custom labels, in the positions their names give.
    std::string yes_or_ok;
    std::string no_or_cancel;
    std::string cancel;

    static buttons ok() { return {}; }
    static buttons ok_cancel_custom(std::string ok, std::string cancel) {
        return {kind::ok_cancel_custom, std::move(ok), std::move(cancel), {}};
    }
    static buttons yes_no_cancel_custom(std::string yes, std::string no, std::string cancel) {
        return {kind::yes_no_cancel_custom, std::move(yes), std::move(no), std::move(cancel)};
    }
};

// yes, no, ok, cancel, or the label of the custom button chosen. Closing the dialog
// without a button gives cancel (or the cancel button's label when it has a custom one).
struct answer {
    enum class kind { yes, no, ok, cancel, custom };
    kind type = kind::cancel;
    std::string label;  // custom only

    bool accepted() const { return type == kind::yes || type == kind::ok; }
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

    // Blocks until the user answers. No parent window.
    answer show_blocking(const message& m) const;
    // Returns at once; `done` gets whether the first (accepting) button was chosen, on a thread
    // of its own once the dialog has closed.
    void show(const message& m, std::function<void(bool accepted)> done) const;

private:
    std::optional<app_handle> m_app;
};

}  // namespace fw::dialog
