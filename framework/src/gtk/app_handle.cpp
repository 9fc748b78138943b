#include <chrono>
#include <thread>

#include "core/running_executable.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/window.hpp"
#include "gtk/app_state.hpp"
#include "gtk/window_impl.hpp"

namespace fw {

const app_context& app_handle::context() const { return m_state->context; }

const path_resolver& app_handle::path() const { return m_state->paths; }

std::vector<fw::plugin*> app_handle::plugins() const {
    std::vector<fw::plugin*> out;
    out.reserve(m_state->plugins.size());
    for (const auto& p : m_state->plugins) out.push_back(p.get());
    return out;
}

std::optional<window> app_handle::get_window(std::string_view label) const {
    std::lock_guard guard(m_state->lock);
    auto found = m_state->windows.find(label);
    if (found == m_state->windows.end() || !found->second->alive.load()) return std::nullopt;
    return window(found->second);
}

void app_handle::emit(std::string_view event, const json& payload) const {
    if (!m_state->running.load()) return;
    // Serialised here: the caller may change its value as soon as this returns.
    std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    main_thread::post([state = m_state, name = std::string(event), text = std::move(text)] {
        for (auto& w : detail::live_windows(*state)) detail::dispatch_event(*w, name, text);
    });
}

void app_handle::exit(int code) const { detail::request_exit(*m_state, code); }

std::optional<int> app_handle::exit_requested() const {
    std::lock_guard guard(m_state->lock);
    return m_state->exit_code;
}

void app_handle::restart() const {
    if (!m_state->running.load() || main_thread::on_main_thread()) detail::restart_now(*m_state);
    main_thread::post([state = m_state] { detail::restart_now(*state); });
    // The main thread replaces the whole process; this thread only waits for that.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace detail {

std::shared_ptr<void> find_state(const app_state& state, std::type_index type) {
    auto found = state.managed.find(type);
    return found == state.managed.end() ? nullptr : found->second;
}

}  // namespace detail

app_handle detached_app(app_context context) {
    return detached_app(std::move(context), detail::running_executable());
}

app_handle detached_app(app_context context, std::filesystem::path executable) {
    return app_handle(
        std::make_shared<detail::app_state>(std::move(context), std::move(executable), detail::running_arguments()));
}

}  // namespace fw
