#include "src/main/setup_shell.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <mutex>

#include <fw/runtime.hpp>

#include "config/app_identity.hpp"
#include "src/main/conflict_dialog.hpp"
#include "src/main/overlay_window.hpp"
#include "src/main/shell_log.hpp"
#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/backend_process.hpp"
#include "src/sidecar/orphaned_backends.hpp"
#include "src/sidecar/sidecar.hpp"
#include "src/updates/update_task.hpp"

namespace tornavel {
namespace {

// True when another edition or version of the backend already runs: the conflict is shown and the
// shell ends without a window.
bool refuse_conflicting_backend(const fw::app_handle& app) {
    auto running = running_build();
    if (!running) return false;
    const std::string own_edition = shell_edition(app.context().config.identifier);
    const std::string own_version = app.context().package.version.to_string();
    auto conflict = conflict_with(own_edition, own_version, *running);
    if (!conflict) return false;
    conflict_dialog(app, edition_title(own_edition), *conflict);
    app.exit(0);
    return true;
}

// Starts the shell's own backend when nothing answers on the port yet, then waits for it.
void start_backend_if_silent(const fw::app_handle& app) {
    if (backend_up()) return;
    auto child = spawn_backend(app);
    if (!child) {
        const std::string reason = child.error().message();
        std::fprintf(stderr, "failed to start backend: %s\n", reason.c_str());
        log_fallback(app, packaged(app), fmt::format("failed to start backend: {}", reason));
    } else if (auto* sidecar = app.state<Sidecar>()) {
        std::lock_guard lock(sidecar->mutex);
        sidecar->child = std::move(*child);
    }
    until_backend_up();
}

}  // namespace

fw::result<void> setup_shell(const fw::app_handle& app) {
    if (reap_orphaned_backends(app)) until_backend_down();
    if (refuse_conflicting_backend(app)) return {};
    start_backend_if_silent(app);
    if (auto opened = open_overlay_window(app); !opened) return opened;
    // Detached: nothing waits for the update task, and it ends with the process at the latest.
    fw::runtime::spawn([app] { check_for_updates(app); });
    return {};
}

}  // namespace tornavel
