#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"
#include "fw/window.hpp"

namespace gui {

// A page that records the events it gets: each one is POSTed to "/event" as {"name", "payload"},
// each mouse-button press on it to "/press".
extern const std::string recording_page;

// Calls the core command modules' handlers the way the bridge would, from a test's worker thread.
class command_session {
public:
    command_session(fw::app_handle app, fw::window window);

    const fw::app_handle& app() const { return m_app; }
    const fw::window& window() const { return m_window; }

    // Runs the handler on the main thread, as sent by the page of `from` (the session's window when
    // not given), and waits for its answer.
    fw::result<fw::json> call(const std::string& command, fw::json args = fw::json::object(),
                              std::optional<fw::window> from = std::nullopt) const;
    // The answer's value; a failed call fails the test and gives null.
    fw::json value(const std::string& command, fw::json args = fw::json::object(),
                   std::optional<fw::window> from = std::nullopt) const;
    // The refusal's message; a call that succeeds fails the test and gives "".
    std::string error(const std::string& command, fw::json args = fw::json::object()) const;

    // Runs `job` on the main thread and waits for it.
    void on_main(std::function<void()> job) const;
    GtkWindow* gtk_window() const;
    unsigned long xid() const;

private:
    fw::app_handle m_app;
    fw::window m_window;
    std::shared_ptr<fw::ipc::command_registry> m_registry;
};

struct command_test_options {
    fw::window_options window;
    // The window loads "/page" from it, when given.
    const page_server* server = nullptr;
    std::function<void(const fw::window&, const fw::window_event&)> on_window_event{};
};

// Runs an application with one window (titled with its label) on a private X screen of 1280x800 and,
// once the window is shown and its page, if any, has loaded, `script` on a worker thread; the
// application ends when the script returns. Gives the run's exit status.
int run_command_test(command_test_options options, std::function<void(command_session&)> script);

// Runs xdotool on the test's display; true when it exits with 0.
bool xdotool(std::vector<std::string> args);
// Moves the pointer to (x, y) on the screen and waits until it is there, then runs `then` (more
// xdotool commands, such as "click", "1").
bool pointer_to(int x, int y, std::vector<std::string> then = {});
std::string display_name();

}  // namespace gui
