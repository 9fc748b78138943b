/*
 * Works out the folders a path_resolver reports from the product name, identifier and executable
 * path it was built with. The resource folder is looked for in order: the development output
 * folder when the executable sits in it, then an installed lib folder beside the executable's
 * folder, then an APPDIR-based path, then a fixed system path. The data and cache folders append
 * the identifier to the XDG base folders.
 */
#include "fw/paths.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace fw {
namespace {

namespace fs = std::filesystem;

// A path that does not exist or cannot be resolved gives no value instead of an error code.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) return std::nullopt;
    return canonical;
}

}  // namespace

path_resolver::path_resolver(std::string product_name, std::string identifier, fs::path executable,
                             std::optional<fs::path> development_output_dir)
    : m_product_name(std::move(product_name)),
      m_identifier(std::move(identifier)),
      m_executable(std::move(executable)),
      m_development_output_dir(std::move(development_output_dir)) {}

result<fs::path> path_resolver::resource_dir() const {
    if (m_executable.empty() || !m_executable.has_parent_path())
        return fail("the folder of the running executable is unknown");
    const fs::path exe_dir = m_executable.parent_path();

    if (m_development_output_dir) {
        auto canonical_exe_dir = canonical_or_none(exe_dir);
        // Comparing canonical forms lets links and different spellings of the same folder match.
        // If the executable's folder cannot be resolved, the installed layout is tried.
        if (canonical_exe_dir && canonical_exe_dir == canonical_or_none(*m_development_output_dir))
            return *canonical_exe_dir;
    }

    std::error_code error;
    // For an executable in /opt/x/bin this is /opt/x/bin/../lib/<product>, which canonicalises to
    // /opt/x/lib/<product>.
    const fs::path installed = exe_dir / ".." / "lib" / m_product_name;
    if (fs::is_directory(installed, error)) {
        if (auto canonical = canonical_or_none(installed)) return *canonical;
    }

    // These two last paths are returned without checking that they exist.
    if (const char* appdir = std::getenv("APPDIR")) return fs::path(std::string(appdir) + "/usr/lib/" + m_product_name);
    return fs::path("/usr/lib/" + m_product_name);
}

result<fs::path> path_resolver::local_data_dir() const { return xdg_base_dir("XDG_DATA_HOME", ".local/share"); }

result<fs::path> path_resolver::app_local_data_dir() const {
    auto local = local_data_dir();
    if (!local) return local;
    return *local / m_identifier;
}

result<fs::path> path_resolver::app_cache_dir() const {
    auto cache = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    if (!cache) return cache;
    return *cache / m_identifier;
}

fs::path path_resolver::temp_dir() const {
    if (const char* tmpdir = std::getenv("TMPDIR")) return fs::path(tmpdir);
    return fs::path("/tmp");
}

}  // namespace fw
