/*
 * Gives the tests a throwaway installation and small whole-file helpers. FakeInstallation creates
 * the bin and resource folders and an empty executable, then builds its detached app from
 * identity_context, so the app's identity matches the product's. read_text and write_file move
 * whole files as raw bytes.
 */
#pragma once

// Application handles for the backend-process, shell-log and orphan tests: a detached app whose
// executable sits in the "bin" folder of a temporary installation, beside "lib/Tornavel Zarn".

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <fw/app.hpp>

#include "config/app_identity.hpp"
#include "support/temp_dir.hpp"

namespace sidecar_test {

namespace fs = std::filesystem;

// Name, version and identifier come from the product identity, and the package name copies the
// product name.
inline fw::app_context identity_context() {
    fw::app_context context;
    context.config.product_name = std::string(tornavel::app_identity.product_name);
    context.carried.version = std::string(tornavel::app_identity.version);
    context.config.identifier = std::string(tornavel::app_identity.identifier);
    context.package.name = context.config.product_name;
    return context;
}

// A missing file yields an empty string rather than an error.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first and truncates any old content; the mode is set after writing,
// so it replaces whatever the umask left.
inline void write_file(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

// "KEY=value" lines (as `env` prints them) as a map; lines without '=' are left out.
inline std::map<std::string, std::string> key_values(std::string_view text) {
    // insert_or_assign means a repeated key keeps its last value; only the first '=' splits the
    // line, so values may contain '='.
    std::map<std::string, std::string> values;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values.insert_or_assign(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

class FakeInstallation {
public:
    // m_dir is declared before m_root, so the temporary folder exists when canonical resolves it.
    FakeInstallation() : m_root(fs::canonical(m_dir.path())) {
        fs::create_directories(m_root / "bin");
        fs::create_directories(resource_dir());
        write_file(executable(), "", fs::perms(0755));
        m_app = fw::detached_app(identity_context(), executable());
    }

    const fs::path& root() const { return m_root; }
    fs::path executable() const { return m_root / "bin" / "tornavel-overlay"; }
    fs::path resource_dir() const { return m_root / "lib" / "Tornavel Zarn"; }
    fs::path backend() const { return resource_dir() / "backend" / "tornavel-backend"; }
    const fw::app_handle& app() const { return *m_app; }

private:
    test_support::temp_dir m_dir;
    fs::path m_root;
    // Optional because the handle is only built in the constructor body; app() dereferences it
    // without checking.
    std::optional<fw::app_handle> m_app;
};

}  // namespace sidecar_test
