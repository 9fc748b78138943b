// The members of app_handle that reach windows, pages or the process image.
#include <chrono>
#include <thread>

#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/window.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/window_impl.hpp"

namespace fw {

std::optional<window> app_handle::get_window(std::string_view label) const {
    const auto& toolkit = m_state->toolkit;
    if (!toolkit) return std::nullopt;
    std::lock_guard guard(toolkit->lock);
    auto found = toolkit->windows.find(label);
    if (found == toolkit->windows.end() || !found->second->alive.load()) return std::nullopt;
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

void app_handle::restart() const {
    if (!m_state->running.load() || main_thread::on_main_thread()) detail::restart_now(*m_state);
    main_thread::post([state = m_state] { detail::restart_now(*state); });
    // The main thread replaces the whole process; this thread only waits for that.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace fw
