// The members of app_handle that need no toolkit; get_window, emit and restart live with the windows.
#include <utility>

#include "core/app_model.hpp"
#include "core/running_executable.hpp"
#include "fw/app.hpp"

namespace fw {

const app_context& app_handle::context() const { return m_state->context; }

const path_resolver& app_handle::path() const { return m_state->paths; }

// Copies raw pointers out on each call; ownership stays with the model's unique_ptrs, which live
// as long as the shared app_model does.
std::vector<fw::plugin*> app_handle::plugins() const {
    std::vector<fw::plugin*> out;
    out.reserve(m_state->plugins.size());
    for (const auto& p : m_state->plugins) out.push_back(p.get());
    return out;
}

void app_handle::exit(int code) const { detail::request_exit(*m_state, code); }

// Locked because request_exit writes exit_code from any thread; nullopt until some exit has been
// asked for.
std::optional<int> app_handle::exit_requested() const {
    std::lock_guard guard(m_state->lock);
    return m_state->exit_code;
}

namespace detail {

// Null when no state of that type was managed; the caller must cast the void pointer back to the
// type the index names.
std::shared_ptr<void> find_state(const app_model& state, std::type_index type) {
    auto found = state.managed.find(type);
    return found == state.managed.end() ? nullptr : found->second;
}

}  // namespace detail

app_handle detached_app(app_context context) {
    return detached_app(std::move(context), detail::running_executable());
}

// No toolkit is passed, so the model's toolkit stays null, as it does for every detached app.
app_handle detached_app(app_context context, std::filesystem::path executable) {
    return app_handle(
        std::make_shared<detail::app_model>(std::move(context), std::move(executable), detail::running_arguments()));
}

}  // namespace fw
