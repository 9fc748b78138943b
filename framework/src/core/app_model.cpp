/*
 * Builds the shared application model, records an exit request and wakes a running loop, and
 * splits the kernel's NUL-separated command line into arguments.
 */
#include "core/app_model.hpp"

#include <utility>

#include "core/read_file.hpp"

namespace fw::detail {

// paths reads context and exe before executable moves exe; only the field order in the header
// makes that hold.
app_model::app_model(app_context ctx, std::filesystem::path exe, std::vector<std::string> args,
                     std::shared_ptr<app_toolkit> toolkit_part)
    : context(std::move(ctx)),
      paths(context.config.product_name, context.config.identifier, exe, context.development_output_dir),
      executable(std::move(exe)),
      arguments(std::move(args)),
      toolkit(std::move(toolkit_part)) {}

app_model::~app_model() = default;

void request_exit(app_model& app, int code) {
    {
        std::lock_guard guard(app.lock);
        if (!app.exit_code) app.exit_code = code;
    }
    // run() sets wake_loop before running, so once running reads true the function is set and
    // callable.
    app.quit.store(true);
    if (app.running.load()) app.wake_loop();
}

std::vector<std::string> running_arguments() {
    // An unreadable file gives no arguments; "a\0b\0" splits into {"a", "b"}, with no empty entry
    // after the last NUL.
    const std::string raw = read_file("/proc/self/cmdline").value_or("");
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        out.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace fw::detail
