/*
 * Collects an application's plug-ins, type-keyed managed state, one setup hook and window event
 * listeners, then turns them into a shared app model, either without a loop (detach) or by running
 * the GTK main loop (run). run keeps a fixed order: claim the main thread, assemble the model and
 * register commands, open the display, mark the model running, set the default icon, set up each
 * plug-in and post the setup hook. It then iterates the loop until quit is set, tears down
 * windows, blocking workers and main-thread objects, and returns the exit code.
 */
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <string>
#include <typeindex>
#include <utility>

#include "fw/app.hpp"
#include "core/blocking_pool.hpp"
#include "core/running_executable.hpp"
#include "fw/main_thread.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/command_setup.hpp"
#include "core/display_failure.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/main_thread_owner.hpp"

namespace fw {

struct app_builder::impl {
    // Kept in the order they were added; null plug-ins never get here.
    std::vector<std::unique_ptr<fw::plugin>> plugins;
    // One entry per type: managing the same type again replaces the earlier state.
    std::map<std::type_index, std::shared_ptr<void>> managed;
    // A single hook: each call to setup() replaces it. Only run() uses it; detach() leaves it
    // here.
    setup_hook setup;
    std::vector<window_event_listener> listeners;
};

app_builder::app_builder() : m_impl(std::make_unique<impl>()) {}
app_builder::~app_builder() = default;
app_builder::app_builder(app_builder&&) noexcept = default;
app_builder& app_builder::operator=(app_builder&&) noexcept = default;

app_builder& app_builder::plugin(std::unique_ptr<fw::plugin> p) {
    if (p) m_impl->plugins.push_back(std::move(p));
    return *this;
}

app_builder& app_builder::manage_erased(std::type_index type, std::shared_ptr<void> state) {
    m_impl->managed.insert_or_assign(type, std::move(state));
    return *this;
}

app_builder& app_builder::setup(setup_hook hook) {
    m_impl->setup = std::move(hook);
    return *this;
}

app_builder& app_builder::on_window_event(window_event_listener listener) {
    if (listener) m_impl->listeners.push_back(std::move(listener));
    return *this;
}

namespace {

// Moves the builder's parts into a fresh model along with this process's executable path, its
// command line and a new toolkit, then registers the core and plug-in commands. The toolkit must
// exist before register_all_commands, which reaches it through toolkit_of.
std::shared_ptr<detail::app_model> assemble(std::vector<std::unique_ptr<fw::plugin>> plugins,
                                            std::map<std::type_index, std::shared_ptr<void>> managed,
                                            std::vector<window_event_listener> listeners, app_context context) {
    auto state = std::make_shared<detail::app_model>(std::move(context), detail::running_executable(),
                                                     detail::running_arguments(),
                                                     std::make_shared<detail::app_toolkit>());
    state->plugins = std::move(plugins);
    state->managed = std::move(managed);
    state->listeners = std::move(listeners);
    detail::register_all_commands(*state);
    return state;
}

// Both GTK arguments are null, so no command-line options reach GTK. On failure the message says
// DISPLAY is unset when it is missing or empty; otherwise it adds the cause display_failure gives
// for it.
result<void> open_display() {
    if (gtk_init_check(nullptr, nullptr)) return {};
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display) return fail("cannot open display: DISPLAY is not set");
    return fail(std::string("cannot open display: ") + display + " (" + detail::display_failure(display) + ")");
}

result<void> set_default_window_icon(const std::optional<icon>& image) {
    if (!image) return {};
    // Computed in 64 bits so width times height cannot wrap: a 16 by 16 icon needs 16*16*4 = 1024
    // bytes of RGBA.
    const std::uint64_t expected = std::uint64_t{image->width} * image->height * 4;
    // The width bound keeps the row stride, width*4, within int, as GdkPixbuf takes it. Zero sides
    // and any byte count other than expected are rejected before any GLib call.
    if (image->width == 0 || image->height == 0 || image->width > std::numeric_limits<int>::max() / 4 ||
        image->height > std::numeric_limits<int>::max() || image->rgba.size() != expected)
        return fail("the default window icon's pixels do not match its size");
    detail::gbytes_ptr bytes(g_bytes_new(image->rgba.data(), image->rgba.size()));
    // Eight bits per channel with alpha and no padding between rows, matching the tight RGBA
    // layout checked above.
    auto pixbuf = detail::gobject_ptr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image->width),
                                  static_cast<int>(image->height), static_cast<int>(image->width * 4)));
    if (!pixbuf) return fail("the default window icon cannot be made");
    gtk_window_set_default_icon(pixbuf.get());
    return {};
}

result<void> set_up_plugins(const app_handle& app) {
    // Runs in the order the plug-ins were added. The first failure returns at once, so later
    // plug-ins are never set up.
    for (const auto& p : app.internal()->plugins) {
        const auto& sections = app.context().config.plugins;
        const auto section = sections.find(std::string(p->name()));
        // A plug-in with no section of its own gets a JSON null, not an empty object.
        const json config = section == sections.end() ? json(nullptr) : section->second;
        result<void> outcome;
        // An exception thrown from setup counts as a failure carrying its message.
        try {
            outcome = p->setup(app, config);
        } catch (const std::exception& e) {
            outcome = fail(e.what());
        }
        if (!outcome) return fail("plug-in \"" + std::string(p->name()) + "\" failed to set up: " + outcome.error().message);
    }
    return {};
}

// A setup hook that fails abandons the start there and then: nothing is stopped or cleaned up.
[[noreturn]] void abandon_start(const std::string& reason) {
    std::fprintf(stderr, "error while running setup hook: %s\n", reason.c_str());
    // _exit skips atexit handlers and stdio buffer flushing, so both streams are flushed here
    // first. The process then ends with status 101.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(101);
}

// A thrown exception is turned into a failure too, so either way the process ends through
// abandon_start.
void run_setup_hook(const setup_hook& hook, const app_handle& app) {
    result<void> outcome;
    try {
        outcome = hook(app);
    } catch (const std::exception& e) {
        outcome = fail(e.what());
    }
    if (!outcome) abandon_start(outcome.error().message);
}

}  // namespace

// Builds the model without claiming the main thread, opening a display or running a loop, and the
// setup hook is not run.
app_handle app_builder::detach(app_context context) {
    return app_handle(assemble(std::move(m_impl->plugins), std::move(m_impl->managed), std::move(m_impl->listeners),
                               std::move(context)));
}

result<int> app_builder::run(app_context context) {
    // Checked before anything is assembled, so a refusal leaves the builder's parts in place.
    if (!detail::claim_main_thread()) return fail("the event loop runs on the main thread only");
    auto state = assemble(std::move(m_impl->plugins), std::move(m_impl->managed), std::move(m_impl->listeners),
                          std::move(context));
    const app_handle app(state);

    if (auto opened = open_display(); !opened) return std::unexpected(opened.error());
    // Lets code on other threads wake the blocking g_main_context_iteration below.
    state->wake_loop = [] { g_main_context_wakeup(nullptr); };
    state->running.store(true);
    if (auto icon_set = set_default_window_icon(state->context.default_window_icon); !icon_set)
        return std::unexpected(icon_set.error());
    if (auto ready = set_up_plugins(app); !ready) return std::unexpected(ready.error());

    // Posted rather than called, so the hook runs from inside the loop once it starts, after every
    // plug-in has been set up.
    if (m_impl->setup)
        main_thread::post([app, hook = std::move(m_impl->setup)] {
            // Not once the loop has ended: the last jobs still run while windows are torn down.
            if (!app.internal()->quit.load()) run_setup_hook(hook, app);
        });

    // An exit asked for already (by a plug-in's setup) ends the loop before it starts.
    while (!state->quit.load()) g_main_context_iteration(nullptr, TRUE);

    // Windows go first, while the loop can still deliver their destroyed events to listeners.
    detail::destroy_all_windows(*state);
    // Lets the destroyed windows finish tearing down; bounded, since workers may still be posting.
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    // Blocking jobs get a moment to finish; one that waits on the ended loop is left behind.
    detail::stop_blocking_pool(std::chrono::seconds(1));
    detail::release_main_thread_state(*state);
    state->running.store(false);

    // Read under the same lock that request_exit writes under. With no exit requested the result
    // is 0.
    std::lock_guard guard(state->lock);
    return state->exit_code.value_or(0);
}

}  // namespace fw
