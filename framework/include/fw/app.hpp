// The application: its builder (plug-ins, managed state, setup hook, window-event listeners),
// the event loop, and the handle that code on any thread uses to reach it.
// app_builder: main thread only. app_handle: any thread (copy it freely).
#pragma once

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
struct app_state;
std::shared_ptr<void> find_state(const app_state&, std::type_index);
}

class plugin {
public:
    virtual ~plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once on the main thread before the setup hook, with the plug-in's section of
    // the configuration (null when it has none).
    virtual result<void> setup(const app_handle& app, const json& config) = 0;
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

    // Ends the event loop with `code`; also before the loop runs (from the setup hook).
    void exit(int code) const;

    // Starts the executable anew (the file that was started, re-read from disk) in place of this process.
    [[noreturn]] void restart() const;

    explicit app_handle(std::shared_ptr<detail::app_state> state) : m_state(std::move(state)) {}
    const std::shared_ptr<detail::app_state>& internal() const { return m_state; }

private:
    std::vector<fw::plugin*> plugins() const;
    std::shared_ptr<detail::app_state> m_state;
};

// A handle to an application that is built but not running: context, paths and managed state work,
// nothing reaches a window. For tools and tests that exercise code written against app_handle.
app_handle detached_app(app_context context);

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

    // Builds the application and runs the event loop on the calling (main) thread. Gives the loop's
    // exit status, or an error when the application cannot be built or run. A setup hook that gives
    // an error ends the process with a line on standard error and status 101.
    result<int> run(app_context context) &&;

private:
    app_builder& manage_erased(std::type_index type, std::shared_ptr<void> state);
    struct impl;
    std::unique_ptr<impl> m_impl;
};

}  // namespace fw
