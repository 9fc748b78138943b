// Message dialogs answered through the X server as a user would: keys, clicks and the close request.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/dialog.hpp"
#include "fw/main_thread.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"
#include "support/x11_display.hpp"
#include "support/x11_window.hpp"

namespace {

using namespace std::chrono_literals;
using fw::dialog::answer;
using fw::dialog::buttons;
using fw::dialog::message;
using fw::dialog::message_kind;
using test_support::x11_window;

std::string display_name() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// What GTK shows: read on the main thread while the dialog is open.
struct dialog_facts {
    std::string text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    std::vector<std::string> labels;  // as displayed, left to right
    // One entry per button, in the same order as labels, telling whether the button treats
    // underscores in its label as access-key markers.
    std::vector<bool> mnemonic;
    std::vector<std::pair<int, int>> centres;  // of each button, in window coordinates
};

// Runs on the main thread through fw::main_thread::invoke, because the GTK widgets are read there.
// It returns nullopt when no window has that title, or when the window with that title is not a
// GtkMessageDialog.
std::optional<dialog_facts> facts_of(const std::string& title) {
    return fw::main_thread::invoke([&]() -> std::optional<dialog_facts> {
        GtkWindow* window = gui::gtk_window_titled(title);
        if (!window || !GTK_IS_MESSAGE_DIALOG(window)) return std::nullopt;
        dialog_facts facts;
        gchar* text = nullptr;
        // g_object_get hands back a newly allocated copy of the text, which must be released with
        // g_free. A null text is recorded as an empty string.
        g_object_get(window, "text", &text, "message-type", &facts.type, nullptr);
        facts.text = text ? text : "";
        g_free(text);
        // Buttons are found by response ids counted up from 0, and the loop stops at the first id
        // that has no widget. Only buttons with consecutive ids starting at 0 are recorded, so a
        // button with a negative id, or one after a gap, is not listed.
        for (int response = 0;; ++response) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), response);
            if (!button) break;
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
            // A button whose child is not a GtkLabel still gets an empty label. This keeps labels,
            // mnemonic and centres the same length and index-aligned.
            facts.labels.push_back(GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "");
            facts.mnemonic.push_back(gtk_button_get_use_underline(GTK_BUTTON(button)));
            int x = 0;
            int y = 0;
            // The centre is half the button's allocated width and height, translated into window
            // coordinates. For example, an 80 by 30 button placed at (100, 200) in the window
            // gives (140, 215), the point that click_button later clicks.
            gtk_widget_translate_coordinates(button, GTK_WIDGET(window), gtk_widget_get_allocated_width(button) / 2,
                                             gtk_widget_get_allocated_height(button) / 2, &x, &y);
            facts.centres.emplace_back(x, y);
        }
        return facts;
    });
}

// Asked on the main thread. The non-blocking test uses it from inside a callback to tell whether
// the dialog's window still exists.
bool toplevel_titled(const std::string& title) {
    return fw::main_thread::invoke([&] { return gui::gtk_window_titled(title) != nullptr; });
}

// One way a user ends a dialog.
using gesture = std::function<bool(const x11_window&, const dialog_facts&)>;

// The whole string goes to one press_keys call, so a sequence such as "Tab Return" is pressed in
// order.
gesture keys(std::string names) {
    return [names](const x11_window& w, const dialog_facts&) { return w.press_keys(names); };
}

// An index past the recorded buttons returns false without clicking, and answer_dialog records
// that as a failure.
gesture click_button(std::size_t index) {
    return [index](const x11_window& w, const dialog_facts& facts) {
        return index < facts.centres.size() && w.click(facts.centres[index].first, facts.centres[index].second);
    };
}

// Ends the dialog through the window's close request, without touching any button.
gesture close_request() {
    return [](const x11_window& w, const dialog_facts&) { return w.request_close(); };
}

// Waits for the dialog, records what it shows, ends it with `act` and waits until it is gone.
// Runs beside the main thread, which must be running a loop while the dialog is open.
std::optional<dialog_facts> answer_dialog(const std::string& title, const gesture& act) {
    // display_name() is the fixture's own X server, so only this case's windows are searched. An
    // empty optional means no window with the title appeared.
    auto window = x11_window::wait_for(display_name(), title);
    if (!window) {
        ADD_FAILURE() << "no dialog titled \"" << title << "\"";
        return std::nullopt;
    }
    // GTK is asked only after the X window exists, so the dialog is already built when its facts
    // are read.
    auto facts = facts_of(title);
    EXPECT_TRUE(facts) << title;
    if (!facts) return std::nullopt;
    // A failed gesture or a dialog that never goes away is recorded as a failure, but the facts
    // are still returned. Callers collecting one entry per dialog therefore keep their indices
    // aligned.
    EXPECT_TRUE(act(*window, *facts)) << title;
    // Waiting until the window is gone keeps the next dialog, possibly with the same title, from
    // being mistaken for this one.
    EXPECT_TRUE(window->wait_gone()) << title;
    return facts;
}

// Builds the text for failure messages; custom answers show their label and whether it was the
// first button.
std::string describe(const answer& a) {
    switch (a.type) {
        case answer::kind::yes: return "yes";
        case answer::kind::no: return "no";
        case answer::kind::ok: return "ok";
        case answer::kind::cancel: return "cancel";
        case answer::kind::custom: return "custom \"" + a.label + "\"" + (a.first_button ? " (first)" : "");
    }
    // Reached only if the kind holds a value outside the listed cases.
    return "?";
}

// Registers the dialog plug-in before the setup hook runs, so dialogs_of finds it inside the hook.
// The result is the application's exit status or its error.
fw::result<int> run_with_dialogs(fw::setup_hook hook) {
    fw::app_builder builder;
    builder.plugin(std::make_unique<fw::dialog::plugin>()).setup(std::move(hook));
    return std::move(builder).run(gui::harness_context());
}

// Threads a case started in its setup hook; none when the application never got that far.
void finish(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

// Throws instead of returning null, so a missing plug-in fails the case at once rather than being
// dereferenced.
const fw::dialog::plugin& dialogs_of(const fw::app_handle& app) {
    const auto* dialogs = app.plugin<fw::dialog::plugin>();
    if (!dialogs) throw std::runtime_error("the dialog plug-in is not registered");
    return *dialogs;
}

// Each case on an X server of its own: dialogs open at the same place and take the keyboard focus,
// so cases running side by side on one display could answer each other's dialogs.
class Dialog : public testing::Test {
protected:
    // Members are built in declaration order, so the X server exists before DISPLAY is pointed at
    // its name. They are destroyed in reverse, so DISPLAY is restored before the server stops.
    gui::isolated_session session;
    test_support::x11_display screen;
    test_support::scoped_env display{"DISPLAY", screen.name()};
};

TEST_F(Dialog, BlocksTheSetupHookBeforeAnyWindowAndShowsExactlyWhatItWasGiven) {
    const message conflict{
        .text = "Example is already running.\n\nExample Lite and Example cannot run at the same time.",
        .title = "Example Lite can't start",
        .kind = message_kind::warning,
        .buttons = buttons::ok(),
    };
    // Written by the user thread and read only after finish(user) has joined it.
    std::optional<dialog_facts> seen;
    std::optional<test_support::window_geometry> where;
    std::optional<std::string> state;
    std::vector<answer> answers;
    std::thread user;
    // The hook itself calls show_blocking on the main thread, while a second thread plays the
    // user. The application exits only after both dialogs have been answered.
    auto status = run_with_dialogs([&](const fw::app_handle& app) -> fw::result<void> {
        user = std::thread([&] {
            // A custom gesture records the window's geometry and _NET_WM_STATE before pressing
            // Return, while the dialog is still mapped.
            seen = answer_dialog(conflict.title, [&](const x11_window& w, const dialog_facts&) {
                where = w.geometry();
                state = w.property("_NET_WM_STATE");
                return w.press_keys("Return");
            });
            // Only the answer to the second dialog is checked, so its recorded facts are dropped.
            answer_dialog("Second", keys("Escape"));
        });
        // Confirms that the setup hook, and so this blocking call, runs on the main thread.
        EXPECT_TRUE(fw::main_thread::on_main_thread());
        answers.push_back(dialogs_of(app).show_blocking(conflict));
        answers.push_back(dialogs_of(app).show_blocking(message{"again", "Second"}));
        app.exit(0);
        return {};
    });
    finish(user);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 0);

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, conflict.text);
    EXPECT_EQ(seen->type, GTK_MESSAGE_WARNING);
    EXPECT_EQ(seen->labels, std::vector<std::string>{"OK"});
    ASSERT_TRUE(where);
    // The screen is taken to be 1280 by 800, and the dialog's centre must be within 2 pixels of
    // the screen's centre. For example, a width of 400 at x 440 gives 640.
    EXPECT_NEAR(where->x + where->width / 2, 1280 / 2, 2) << "centred on the screen";
    EXPECT_NEAR(where->y + where->height / 2, 800 / 2, 2);
    ASSERT_TRUE(state);
    // The window manager state must include _NET_WM_STATE_ABOVE, meaning the dialog asked to stay
    // above other windows.
    EXPECT_NE(state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *state;

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].type, answer::kind::ok) << describe(answers[0]);
    EXPECT_TRUE(answers[0].accepted());
    // With only an OK button, Escape gives cancel rather than ok, and cancel is not accepted.
    EXPECT_EQ(answers[1].type, answer::kind::cancel) << "Escape closes without a button: " << describe(answers[1]);
    EXPECT_FALSE(answers[1].accepted());
}

// The update question, asked from a worker while the main loop goes on, answered every way a user can.
TEST_F(Dialog, AsksFromAWorkerWhileTheMainLoopRunsAndAnswersWithTheCustomLabels) {
    const message question{
        .text = "Example 2.0.0 is available. You have 1.0.0.\n\nExample will download the update.",
        .title = "Update Example",
        .kind = message_kind::info,
        .buttons = buttons::yes_no_cancel_custom("Update now", "Always update automatically", "Not now"),
    };
    // how names the gesture in failure messages; expected.first_button also stands for whether the
    // answer is accepted.
    struct way {
        const char* how;
        gesture act;
        answer expected;
    };
    // Return takes the first button and Tab moves to the second. Escape and the close request both
    // give the third label, "Not now", as a custom answer. Only the first button is accepted.
    const std::vector<way> ways{
        {"Return", keys("Return"), {answer::kind::custom, "Update now", true}},
        {"Tab to the second button", keys("Tab Return"), {answer::kind::custom, "Always update automatically", false}},
        {"click on the third button", click_button(2), {answer::kind::custom, "Not now", false}},
        {"Escape", keys("Escape"), {answer::kind::custom, "Not now", false}},
        {"the window's close request", close_request(), {answer::kind::custom, "Not now", false}},
    };
    std::vector<std::optional<dialog_facts>> seen;
    std::vector<answer> answers;
    std::thread asker;
    std::thread user;
    std::optional<gui::watchdog> guard;
    auto status = run_with_dialogs([&](const fw::app_handle& app) -> fw::result<void> {
        guard.emplace(app);
        // app is copied because the thread outlives the hook. Each show_blocking returns before
        // the next dialog opens, and the hook returns at once, so the main loop keeps running
        // while the worker waits.
        asker = std::thread([&, app] {
            for (std::size_t i = 0; i < ways.size(); ++i) answers.push_back(dialogs_of(app).show_blocking(question));
            app.exit(0);
        });
        user = std::thread([&] {
            // Dialogs are answered in the same order they are asked. Because answer_dialog waits
            // for each to vanish, the i-th gesture meets the i-th dialog.
            for (const auto& w : ways) seen.push_back(answer_dialog(question.title, w.act));
        });
        return {};
    });
    finish(asker);
    finish(user);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 0);

    ASSERT_EQ(seen.size(), ways.size());
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->text, question.text);
    EXPECT_EQ(seen[0]->type, GTK_MESSAGE_INFO);
    EXPECT_EQ(seen[0]->labels, (std::vector<std::string>{"Update now", "Always update automatically", "Not now"}));
    ASSERT_EQ(answers.size(), ways.size());
    for (std::size_t i = 0; i < ways.size(); ++i) {
        EXPECT_EQ(answers[i].type, ways[i].expected.type) << ways[i].how << ": " << describe(answers[i]);
        EXPECT_EQ(answers[i].label, ways[i].expected.label) << ways[i].how;
        // accepted() must match first_button, so only the Return case counts as accepted.
        EXPECT_EQ(answers[i].accepted(), ways[i].expected.first_button) << ways[i].how;
    }
}

TEST_F(Dialog, ButtonSetsShowTheirLabelsAndAnswerForTheirPositions) {
    // accepted is checked on its own, beside expected.first_button, because the two can differ.
    struct row {
        buttons set;
        std::vector<std::string> labels;
        gesture act;
        answer expected;
        bool accepted;
    };
    // The built-in sets answer with their own kinds, and Escape gives cancel. For
    // ok_cancel_custom, Escape gives the second label as a custom answer. For ok_custom, Escape
    // gives cancel and Return gives the custom label as the accepted first button.
    const std::vector<row> rows{
        {buttons::ok_cancel(), {"OK", "Cancel"}, keys("Return"), {answer::kind::ok, "", false}, true},
        {buttons::yes_no(), {"Yes", "No"}, click_button(1), {answer::kind::no, "", false}, false},
        {buttons::yes_no_cancel(), {"Yes", "No", "Cancel"}, keys("Escape"), {answer::kind::cancel, "", false}, false},
        // Underscores in custom labels are text, not access keys.
        {buttons::ok_cancel_custom("Save_as", "_Discard"),
         {"Save_as", "_Discard"},
         keys("Escape"),
         {answer::kind::custom, "_Discard", false},
         false},
        {buttons::ok_custom("Got it"), {"Got it"}, keys("Escape"), {answer::kind::cancel, "", false}, false},
        {buttons::ok_custom("Got it"), {"Got it"}, keys("Return"), {answer::kind::custom, "Got it", true}, true},
    };
    std::vector<std::optional<dialog_facts>> seen;
    std::vector<answer> answers;
    std::thread user;
    auto status = run_with_dialogs([&](const fw::app_handle& app) -> fw::result<void> {
        user = std::thread([&] {
            for (std::size_t i = 0; i < rows.size(); ++i)
                seen.push_back(answer_dialog("Buttons " + std::to_string(i), rows[i].act));
        });
        // Dialogs are shown one after another from the setup hook on the main thread, each titled
        // with its index so answer_dialog finds its own.
        for (std::size_t i = 0; i < rows.size(); ++i)
            answers.push_back(dialogs_of(app).show_blocking(
                message{"Which one?", "Buttons " + std::to_string(i), message_kind::error, rows[i].set}));
        app.exit(0);
        return {};
    });
    finish(user);
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(seen.size(), rows.size());
    ASSERT_EQ(answers.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(seen[i]) << i;
        // Labels must be shown exactly as given, underscores included.
        EXPECT_EQ(seen[i]->labels, rows[i].labels) << i;
        EXPECT_EQ(seen[i]->type, GTK_MESSAGE_ERROR) << i;
        EXPECT_EQ(answers[i].type, rows[i].expected.type) << i << ": " << describe(answers[i]);
        EXPECT_EQ(answers[i].label, rows[i].expected.label) << i;
        EXPECT_EQ(answers[i].accepted(), rows[i].accepted) << i;
        EXPECT_EQ(answers[i].first_button, rows[i].expected.first_button) << i;
    }
}

// The update failure: shown without waiting, from the main thread and from a worker; each callback
// runs once, on a thread of its own, after its dialog is gone.
TEST_F(Dialog, ShowsWithoutBlockingAndCallsBackOnAThreadOfItsOwnOnceClosed) {
    struct outcome {
        std::string title;
        bool accepted = false;
        bool on_main_thread = true;
        bool on_caller_thread = true;
        bool dialog_still_there = true;
    };
    struct way {
        std::string title;
        gesture act;
        bool accepted;
    };
    const std::vector<way> ways{
        {"Update failed 0", keys("Return"), true},
        {"Update failed 1", click_button(1), false},
        {"Update failed 2", keys("Escape"), false},
        {"Update failed 3", close_request(), false},
    };
    std::mutex lock;
    std::vector<outcome> outcomes;
    std::vector<std::optional<dialog_facts>> seen;
    std::thread worker;
    std::thread user;
    std::optional<gui::watchdog> guard;
    // Records the calling thread and title, then shows the dialog without waiting. The callback
    // runs after show has returned, so it copies app, caller and title, and reaches lock and
    // outcomes by reference.
    auto show = [&](const fw::app_handle& app, std::size_t i) {
        const auto caller = std::this_thread::get_id();
        const auto title = ways[i].title;
        dialogs_of(app).show(message{"Example couldn't update to 2.0.0: the download failed (timed out).", title,
                                     message_kind::warning, buttons::ok_cancel_custom("Open downloads page", "Close")},
                             [&, app, caller, title](bool accepted) {
                                 // Records whether the callback runs on the main thread or the
                                 // caller's thread, and whether a window with the title still
                                 // exists.
                                 outcome o{title, accepted, fw::main_thread::on_main_thread(),
                                           std::this_thread::get_id() == caller, toplevel_titled(title)};
                                 std::lock_guard guard_outcomes(lock);
                                 outcomes.push_back(o);
                                 // Whichever callback brings the count up to the number of ways
                                 // ends the application.
                                 if (outcomes.size() == ways.size()) app.exit(0);
                             });
    };
    auto status = run_with_dialogs([&](const fw::app_handle& app) -> fw::result<void> {
        guard.emplace(app);
        // The first dialog is shown from the main thread and the rest from the worker, covering
        // both callers.
        show(app, 0);
        // One dialog at a time: they open at the same place, and a click must reach the right one.
        worker = std::thread([&, app] {
            for (std::size_t i = 1; i < ways.size(); ++i) {
                // Waits up to 30 seconds until the previous i dialogs have reported. The result is
                // ignored, so after a timeout the next dialog is shown anyway.
                test_support::wait_until(
                    [&] {
                        std::lock_guard guard_outcomes(lock);
                        return outcomes.size() >= i;
                    },
                    30s);
                show(app, i);
            }
        });
        user = std::thread([&] {
            for (const auto& w : ways) seen.push_back(answer_dialog(w.title, w.act));
        });
        return {};
    });
    finish(worker);
    finish(user);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, 0);

    ASSERT_EQ(seen.size(), ways.size());
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->labels, (std::vector<std::string>{"Open downloads page", "Close"}));
    EXPECT_EQ(seen[0]->type, GTK_MESSAGE_WARNING);
    ASSERT_EQ(outcomes.size(), ways.size());
    // Outcomes are matched by title rather than by position in the vector.
    for (const auto& w : ways) {
        auto found =
            std::find_if(outcomes.begin(), outcomes.end(), [&](const outcome& o) { return o.title == w.title; });
        ASSERT_NE(found, outcomes.end()) << w.title;
        EXPECT_EQ(found->accepted, w.accepted) << w.title;
        EXPECT_FALSE(found->on_main_thread) << w.title;
        EXPECT_FALSE(found->on_caller_thread) << w.title;
        EXPECT_FALSE(found->dialog_still_there) << w.title;
    }
}

}  // namespace
