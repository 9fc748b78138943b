#include "fw/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "core/guarded_call.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/main_thread_owner.hpp"

namespace fw {
namespace {

std::atomic<std::thread::id> g_main_thread{};

using job = std::move_only_function<void()>;

gboolean run_job(gpointer data) noexcept {
    fw::detail::guarded_call("job posted to the main thread", *static_cast<job*>(data));
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) noexcept { std::unique_ptr<job>(static_cast<job*>(data)); }

}  // namespace

namespace detail {

bool claim_main_thread() {
    std::thread::id none{};
    const auto self = std::this_thread::get_id();
    return g_main_thread.compare_exchange_strong(none, self) || none == self;
}

}  // namespace detail

namespace main_thread {

// Always a source of its own at default priority, also on the main thread: jobs then run in the
// order they were posted, from every thread alike, and never inside the caller.
// (g_main_context_invoke would run the job in place whenever the caller can own the context.)
void post(std::move_only_function<void()> work) {
    auto boxed = std::make_unique<job>(std::move(work));
    detail::gsource_ptr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_static_name(source.get(), "fw::main_thread::post");
    g_source_set_callback(source.get(), run_job, boxed.release(), free_job);
    g_source_attach(source.get(), nullptr);
}

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

}  // namespace main_thread
}  // namespace fw
