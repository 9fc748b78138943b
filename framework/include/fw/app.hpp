// The application: its builder (plug-ins, managed state, setup hook, window-event listeners),
// the event loop, and the handle that code on any thread uses to reach it.
// app_builder: main thread only. app_handle: any thread (copy it freely).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "fw/context.hpp"
#include "fw/error.hpp"
#include "fw/json.hpp"
#include "fw/paths.hpp"

namespace fw {

class app_handle;
class window;
struct window_event;

namespace detail {
struct app_model;
std::shared_ptr<void> find_state(const app_model&, std::type_index);
}

namespace ipc {
class command_registry;
}

class plugin {
public:
    virtual ~plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once on the main thread before the setup hook, with the plug-in's section of
    // the configuration (null when it has none).
    virtual result<void> setup(const app_handle& app, const json& config) = 0;
    // Called once on the main thread when the application is built, before setup: the page
    // commands of the plug-in ("plugin:<name>|<command>"). The access policy still decides who may call them.
    virtual void register_commands(ipc::command_registry&) {}
};

class app_handle {
public:
    const app_context& context() const;
    const path_resolver& path() const;

    // Managed state registered with app_builder::manage<T>(); nullptr when none of that type.
    template <typename T>
    T* state() const {
        return static_cast<T*>(detail::find_state(*m_state, typeid(T)).get());
    }

    // The plug-in of that type that the builder was given; nullptr when none.
    template <typename P>
    P* plugin() const {
        for (auto* p : plugins())
            if (auto* match = dynamic_cast<P*>(p)) return match;
        return nullptr;
    }

    std::optional<window> get_window(std::string_view label) const;

    // Emits an event with a JSON payload to every page of every web view.
    void emit(std::string_view event, const json& payload) const;

    // Ends the event loop with `code`; also before the loop runs (from the setup hook). When exit is
    // asked for more than once, the first code counts.
    void exit(int code) const;
    // The code of the first exit asked for, if any.
    std::optional<int> exit_requested() const;

    // Starts the executable anew (the file that was started, re-read from disk) in place of this process,
    // with the same arguments, once every window has been destroyed (their destroyed events still reach
    // the listeners). From a worker thread the main thread does it and the caller never returns.
    [[noreturn]] void restart() const;

    explicit app_handle(std::shared_ptr<detail::app_model> state) : m_state(std::move(state)) {}
    const std::shared_ptr<detail::app_model>& internal() const { return m_state; }

private:
    std::vector<fw::plugin*> plugins() const;
    std::shared_ptr<detail::app_model> m_state;
};

// A handle to an application that is built but not running: context, paths and managed state work,
// nothing reaches a window. For tools and tests that exercise code written against app_handle.
app_handle detached_app(app_context context);
// The same, with paths resolved as if `executable` were the running executable, so that a test can
// lay out an installation around it.
app_handle detached_app(app_context context, std::filesystem::path executable);

using setup_hook = std::function<result<void>(const app_handle&)>;
using window_event_listener = std::function<void(const window&, const window_event&)>;

class app_builder {
public:
    app_builder();
    ~app_builder();
    app_builder(app_builder&&) noexcept;
    app_builder& operator=(app_builder&&) noexcept;

    app_builder& plugin(std::unique_ptr<fw::plugin> p);

    template <typename T, typename... Args>
    app_builder& manage(Args&&... args) {
        return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    }

    app_builder& setup(setup_hook hook);
    app_builder& on_window_event(window_event_listener listener);

    // The application as run() would build it, with its plug-ins (not set up), managed state and
    // listeners, but not running: for tests and tools (see detached_app). Consumes the builder.
    app_handle detach(app_context context);

    // Builds the application and runs the event loop on the calling (main) thread: sets the plug-ins
    // up in the order they were added, then runs the setup hook once, from the loop, before any window
    // exists. The loop ends at exit() or when the last window that was built is destroyed (status 0);
    // windows still open then are destroyed before run returns. Gives the loop's exit status, or an
    // error when the application cannot be built or run. A setup hook that gives an error ends the
    // process at once with a line on standard error and status 101. Consumes the builder.
    result<int> run(app_context context);

private:
    app_builder& manage_erased(std::type_index type, std::shared_ptr<void> state);
    struct impl;
    std::unique_ptr<impl> m_impl;
};

}  // namespace fw
