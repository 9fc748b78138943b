#include "packaged_install.hpp"

#include "standin_backend.hpp"

namespace shell_e2e {

namespace fs = std::filesystem;

packaged_install::packaged_install(const fs::path& root, const fs::path& shell_exe) {
    // The edition changes the identifier, not the product name: both look in the same folder.
    const fs::path resources = root / "lib" / "Tornavel Zarn";
    write_standin_backend(resources / "backend" / "tornavel-backend");
    m_resource_dir = fs::canonical(resources);
    fs::create_directories(root / "bin");
    m_shell = root / "bin" / shell_exe.filename();
    fs::copy_file(shell_exe, m_shell, fs::copy_options::overwrite_existing);
}

void packaged_install::make_backend_unrunnable() const {
    fs::permissions(backend(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
}

}  // namespace shell_e2e
