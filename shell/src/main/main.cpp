/*
 * Registers the updater, dialog and opener plug-ins, the Sidecar state, the setup hook and the
 * window-event handler, then builds the context and runs the app. Exit code 101 means the context
 * could not be built or the run failed; otherwise the run's own status is returned.
 */
#include <cstdio>
#include <memory>

#include <fw/app.hpp>
#include <fw/dialog.hpp>
#include <fw/opener.hpp>
#include <fw/updater.hpp>

#include "src/main/context_thread.hpp"
#include "src/main/overlay_window.hpp"
#include "src/main/setup_shell.hpp"
#include "src/sidecar/sidecar.hpp"

int main() {
    using namespace tornavel;

    fw::app_builder builder;
    builder.plugin(std::make_unique<fw::updater_plugin>());
    builder.plugin(std::make_unique<fw::dialog::plugin>());
    builder.plugin(std::make_unique<fw::opener::plugin>(/*handle_links=*/true));
    builder.manage<Sidecar>();
    builder.setup(setup_shell);
    builder.on_window_event(on_window_destroyed);

    // The context is built after the builder is configured and before run, which consumes both the
    // builder and the context.
    auto context = build_context_on_context_thread();
    if (!context) return 101;

    auto status = std::move(builder).run(std::move(*context));
    if (!status) {
        std::fprintf(stderr, "error while running the Tornavel overlay: %s\n", status.error().message.c_str());
        return 101;
    }
    return *status;
}
