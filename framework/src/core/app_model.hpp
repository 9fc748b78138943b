// What an application is made of apart from its toolkit (context, paths, managed state, plug-ins,
// listeners, the exit asked for), shared by every app_handle. Each field says which thread may touch it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "fw/app.hpp"
#include "fw/context.hpp"
#include "fw/paths.hpp"

namespace fw::detail {

// The windows, web views and page commands; kept by the toolkit's library, which alone knows it.
struct app_toolkit;

struct app_model {
    app_model(app_context context, std::filesystem::path executable, std::vector<std::string> arguments,
              std::shared_ptr<app_toolkit> toolkit = nullptr);
    ~app_model();
    app_model(const app_model&) = delete;
    app_model& operator=(const app_model&) = delete;

    // Fixed when made; any thread.
    const app_context context;
    const path_resolver paths;
    // The executable as it was when the application started, and its command line, for restart().
    const std::filesystem::path executable;
    const std::vector<std::string> arguments;

    // Filled by the builder before the loop runs, read-only afterwards; any thread.
    std::map<std::type_index, std::shared_ptr<void>> managed;
    std::vector<std::unique_ptr<fw::plugin>> plugins;
    std::vector<window_event_listener> listeners;
    // Fixed when made, none for a detached app; any thread. Declared after the plug-ins so that it
    // goes first: the commands and hooks it holds may refer to them.
    const std::shared_ptr<app_toolkit> toolkit;
    // Wakes the loop up to see `quit`; set by run() before `running`, never after.
    std::function<void()> wake_loop;

    // Set once run() has initialised the toolkit; windows can be built from then on.
    std::atomic<bool> running{false};
    // Checked by the loop after every iteration.
    std::atomic<bool> quit{false};

    // Any thread, under `lock`.
    mutable std::mutex lock;
    std::optional<int> exit_code;  // the first exit asked for wins
};

// Asks the loop to end with `code` (unless an earlier request already set one). Any thread.
void request_exit(app_model& app, int code);

// The running executable's arguments, as the kernel reports them now. Any thread.
std::vector<std::string> running_arguments();

}  // namespace fw::detail
