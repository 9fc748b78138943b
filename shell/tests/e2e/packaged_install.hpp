// A packaged installation in a folder of the test's: the shell copied into "bin", the stand-in
// backend at "lib/<product>/backend/tornavel-backend", where the shell looks for its backend.
// The test's thread only.
#pragma once

#include <filesystem>

namespace shell_e2e {

class packaged_install {
public:
    packaged_install(const std::filesystem::path& root, const std::filesystem::path& shell_exe);

    const std::filesystem::path& shell() const { return m_shell; }
    // Canonical, as the shell resolves it.
    const std::filesystem::path& resource_dir() const { return m_resource_dir; }
    std::filesystem::path backend() const { return m_resource_dir / "backend" / "tornavel-backend"; }

    // Leaves the backend in place but takes away its execute permission.
    void make_backend_unrunnable() const;

private:
    std::filesystem::path m_shell;
    std::filesystem::path m_resource_dir;
};

}  // namespace shell_e2e
