/*
 * Runs build_app_context on its own pthread with an 8 MiB stack and hands the result back through
 * a job object on the caller's stack. Exceptions are caught and reported on that thread, so none
 * crosses into the caller, which sees an empty optional instead.
 */
#include "src/main/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "config/app_context.hpp"

namespace tornavel {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<fw::app_context> context;
};

// Only job->context is written. The caller's pthread_join orders that write before the read.
void* build_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_app_context();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
    }
    return nullptr;
}

}  // namespace

std::optional<fw::app_context> build_context_on_context_thread() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, build_context, &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns the error number instead of setting errno, hence strerror(created).
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace tornavel
