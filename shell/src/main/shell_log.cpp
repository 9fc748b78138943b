/*
 * Picks the folder for the shell's fallback log and appends one prefixed line there per call.
 * log_fallback asks log_folder afresh each time, so the place follows the environment at that
 * moment. A missing folder is created first, and any failure on the way drops the line.
 */
#include "src/main/shell_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fw/unique_fd.hpp>

#include "config/project_root.hpp"

namespace tornavel {

namespace fs = std::filesystem;

fs::path log_folder(const fw::app_handle& app, bool packaged) {
    if (const char* runtime = std::getenv("TORNAVEL_RUNTIME_DIR"); runtime && *runtime)
        return fs::path(runtime) / "state";
    if (packaged) {
        auto local = app.path().local_data_dir();
        return (local ? *local : app.path().temp_dir()) / "Tornavel" / "state";
    }
    if (auto root = project_root()) return *root / "state";
    return app.path().temp_dir();
}

void log_fallback(const fw::app_handle& app, bool packaged, std::string_view message) {
    const fs::path folder = log_folder(app, packaged);
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    const fs::path file = folder / "overlay-shell.log";
    // O_APPEND puts each write at the current end even when several processes share the file, and
    // O_CLOEXEC keeps the descriptor from being inherited by a spawned backend.
    const fw::unique_fd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return;
    // One write per line, so that lines of concurrent writers never interleave.
    std::string line = "[overlay-shell] ";
    line.append(message);
    line.push_back('\n');
    while (::write(fd.get(), line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

}  // namespace tornavel
