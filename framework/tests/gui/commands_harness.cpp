// gtest before the X headers, whose macros (None) would break it.
#include <gtest/gtest.h>

#include "commands_harness.hpp"

#include "bridge_harness.hpp"

#include <gdk/gdkx.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "fw/main_thread.hpp"
#include "gtk/commands/core_commands.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/x11_display.hpp"
#include "support/wait_until.hpp"

namespace gui {

using namespace std::chrono_literals;

// The body has no margin and fills the viewport, so a click anywhere in the window lands on the
// page and reaches its mousedown listener. Tests read both records back through the page server's
// posted bodies.
const std::string recording_page =
    "<!doctype html><html><body style='margin:0;width:100vw;height:100vh'><script>"
    "window.__FW__ = { __dispatch(name, payload) {"
    "  fetch('/event', {method: 'POST', body: JSON.stringify({name, payload})}); } };"
    "document.addEventListener('mousedown', (e) => {"
    "  fetch('/press', {method: 'POST', body: String(e.button)}); });"
    "</script></body></html>";

// Each session owns a fresh registry, and register_core_commands fills it before any call, so find
// in call sees every core command from the start.
command_session::command_session(fw::app_handle app, fw::window window)
    : m_app(std::move(app)), m_window(std::move(window)), m_registry(std::make_shared<fw::ipc::command_registry>()) {
    fw::detail::commands::register_core_commands(*m_registry);
}

fw::result<fw::json> command_session::call(const std::string& command, fw::json args, std::optional<fw::window> from) const {
    // The caller's label also becomes the webview label in the context. A call made with another
    // window therefore counts as coming from that window's page, which is how a test gives
    // resources to a second window.
    const fw::window caller = from.value_or(m_window);
    // invoke blocks until the lambda returns, so the references it holds to command, args and
    // caller stay valid throughout.
    return fw::main_thread::invoke([&]() -> fw::result<fw::json> {
        const auto* handler = m_registry->find(command);
        if (!handler) return fw::fail("no handler for " + command);
        // The responder only fills this optional. A handler that keeps the responder and answers
        // later leaves it empty when it returns.
        std::optional<fw::result<fw::json>> answer;
        (*handler)(fw::ipc::invoke_context{.app = m_app,
                                           .command = command,
                                           .window = caller,
                                           .webview_label = caller.label(),
                                           .args = args,
                                           .scope = {}},
                   [&](fw::result<fw::json> r) { answer = std::move(r); });
        // There is no waiting for a late answer: an empty answer here turns into a failed result.
        if (!answer) return fw::fail("the handler did not answer at once");
        return *answer;
    });
}

fw::json command_session::value(const std::string& command, fw::json args, std::optional<fw::window> from) const {
    auto answer = call(command, args, std::move(from));
    // ADD_FAILURE does not stop the script. Returning null lets the test's own comparison fail as
    // well and carry on.
    if (!answer) {
        ADD_FAILURE() << command << " " << args.dump() << " failed: " << answer.error().message;
        return nullptr;
    }
    return *answer;
}

std::string command_session::error(const std::string& command, fw::json args) const {
    // No sender is taken here, so every error call runs as the session's own window.
    auto answer = call(command, args);
    if (answer) {
        ADD_FAILURE() << command << " " << args.dump() << " succeeded with " << answer->dump();
        return "";
    }
    return answer.error().message;
}

// Because invoke waits for the job, a job may write into the caller's locals, as gtk_window and
// xid do.
void command_session::on_main(std::function<void()> job) const { fw::main_thread::invoke(job); }

GtkWindow* command_session::gtk_window() const {
    GtkWindow* found = nullptr;
    // Finds the window by title, which run_command_test sets to the label. Gives null when no such
    // window exists.
    on_main([&] { found = gtk_window_titled(m_window.label()); });
    return found;
}

unsigned long command_session::xid() const {
    unsigned long id = 0;
    on_main([&] {
        // id stays 0 when the window is not found or has no GdkWindow yet.
        if (GtkWindow* w = gtk_window_titled(m_window.label()))
            if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) id = gdk_x11_window_get_xid(gdk);
    });
    return id;
}

namespace {

// The recording page may listen to events, as pages of its server in its window.
fw::app_context listening_context(const page_server& server, const std::string& label) {
    const std::string pattern = "http://127.0.0.1:" + std::to_string(server.port()) + "/*";
    return with_policy(harness_context(),
                       make_policy({{.commands = {"plugin:event|listen"}, .origins = {remote_origin(pattern)}, .window = label}}));
}

}  // namespace

int run_command_test(command_test_options options, std::function<void(command_session&)> script) {
    // A screen of its own: these tests move the pointer, click and focus, which would disturb (and be
    // disturbed by) tests running beside them on a shared display.
    test_support::x11_display screen;
    // The display variable points at the private screen until the function returns. display_name
    // reads it back from the environment.
    test_support::scoped_env display("DISPLAY", screen.name());
    // Windows are found by title in these tests: the title is the label.
    options.window.title = options.window.label;
    const bool has_page = options.server != nullptr;
    // With a server, the window opens on its "/page"; without one, options.window.url is left as
    // given.
    if (has_page) options.window.url = options.server->parsed_url("/page");

    std::thread worker;
    // Starts true when there is no page, so readiness then depends only on the window being
    // mapped.
    std::atomic<bool> loaded{!has_page};
    std::optional<watchdog> timeout_guard;
    auto builder = fw::app_builder();
    if (options.on_window_event) builder.on_window_event(options.on_window_event);
    auto status = builder
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          // Made inside setup because it needs the running app's handle. It is
                          // given a bound of 90 seconds.
                          timeout_guard.emplace(app, std::chrono::seconds(90));
                          auto built = fw::window::build(app, options.window);
                          if (!built) return std::unexpected(built.error());
                          // The load hook is attached right after the window is built, on the main
                          // thread, before the worker starts waiting on loaded.
                          if (has_page)
                              when_loaded(web_view_of(gtk_window_titled(options.window.label)), [&] { loaded = true; });
                          // app and the built window are copied in. Everything else is captured by
                          // reference, which is why the thread is joined before this function
                          // returns.
                          worker = std::thread([&, app, window = *built] {
                              command_session session(app, window);
                              // Each check goes to the main thread to read whether the window is
                              // mapped. A window built invisible only needs its page loaded.
                              const bool ready = test_support::wait_until(
                                  [&] {
                                      bool mapped = false;
                                      session.on_main([&] {
                                          GtkWindow* w = gtk_window_titled(window.label());
                                          mapped = w && gtk_widget_get_mapped(GTK_WIDGET(w));
                                      });
                                      return loaded.load() && (mapped || !options.window.visible);
                                  },
                                  30s);
                              EXPECT_TRUE(ready) << "the window was not shown (or its page did not load)";
                              if (ready) script(session);
                              // The app exits after the script whether it finished or stopped
                              // early on a failed ASSERT, so run always returns.
                              app.exit(0);
                          });
                          return {};
                      })
                      .run(has_page ? listening_context(*options.server, options.window.label) : harness_context());
    // Not joinable when setup failed before starting the worker.
    if (worker.joinable()) worker.join();
    EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().message);
    // Gives -1 when run itself failed.
    return status.value_or(-1);
}

std::string display_name() {
    const char* display = std::getenv("DISPLAY");
    // Gives "" when DISPLAY is unset.
    return display ? display : "";
}

bool xdotool(std::vector<std::string> args) {
    test_support::child_process tool(test_support::launch_options{.program = "xdotool", .args = std::move(args)});
    // Gives false when wait yields no status, for instance after 10 seconds, or when the exit code
    // is not 0.
    auto status = tool.wait(10s);
    return status && status->exited_with(0);
}

bool pointer_to(int x, int y, std::vector<std::string> then) {
    // "--sync" waits for the pointer to move, which it never does when it is there already: a step
    // beside the target first.
    std::vector<std::string> args{"mousemove", std::to_string(x + 1), std::to_string(y + 1),
                                  "mousemove", "--sync", std::to_string(x), std::to_string(y)};
    // The extra commands are chained onto the same xdotool run, after the synced move.
    args.insert(args.end(), then.begin(), then.end());
    return xdotool(std::move(args));
}

}  // namespace gui
