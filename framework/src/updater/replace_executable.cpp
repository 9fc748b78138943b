/*
 * Replaces an executable file on disk with new bytes, turning to an elevation program only when
 * the folder cannot be written. `replace_executable` resolves the target to a folder and a file
 * name and first tries `replace_directly`, which writes a temporary file beside the target,
 * flushes it and renames it over the target. Only when that hits a permission error does
 * `replace_as_root` stage the bytes in a private temporary folder and run a fixed shell script
 * through the elevation program to copy and rename them. `check_replaceable` tells beforehand
 * whether either route looks open. `pending_file` and `staging_dir` remove their temporaries on
 * every early return.
 */
#include "updater/replace_executable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fw/spawn.hpp"
#include "fw/unique_fd.hpp"

namespace fw::updater_detail {
namespace {

namespace fs = std::filesystem;

// Removes a file of a folder unless it was handed on.
class pending_file {
public:
    // The folder descriptor is borrowed, not owned, and must stay open for as long as this object
    // lives.
    pending_file(int dir_fd, std::string name) : m_dir_fd(dir_fd), m_name(std::move(name)) {}
    ~pending_file() {
        // A failed removal is ignored; it runs from a destructor on error paths.
        if (!m_kept) ::unlinkat(m_dir_fd, m_name.c_str(), 0);
    }
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;
    void keep() { m_kept = true; }

private:
    int m_dir_fd;
    std::string m_name;
    bool m_kept = false;
};

// A private folder for the file handed to the privileged copy.
class staging_dir {
public:
    // On failure the path stays empty, which callers test through `path()`; mkdtemp creates the
    // folder readable by its owner only.
    staging_dir() {
        std::error_code ignored;
        std::string pattern = (fs::temp_directory_path(ignored) / "fw-update-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~staging_dir() {
        std::error_code ignored;
        // Removes the staged file together with its folder.
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    staging_dir(const staging_dir&) = delete;
    staging_dir& operator=(const staging_dir&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// One password prompt for the whole replacement. The script text never changes: the paths reach it
// only as positional parameters, so no path can change what runs as root.
constexpr const char* privileged_script = R"(set -eu
staged=$1 dir=$2 name=$3
tmp=$(mktemp -- "$dir/.$name.update-XXXXXX")
trap 'rm -f -- "$tmp"' EXIT
cp -- "$staged" "$tmp"
chmod 0755 -- "$tmp"
sync -- "$tmp"
mv -f -T -- "$tmp" "$dir/$name"
trap - EXIT
sync -- "$dir" || true
)";

std::string reason(int error_number) { return std::generic_category().message(error_number); }

bool is_permission_error(int error_number) { return error_number == EACCES || error_number == EPERM; }

std::string temporary_name(const std::string& name) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // The bound leaves out the closing NUL, so each of the 10 characters is one of the 36 letters
    // and digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int i = 0; i < 10; ++i) suffix += letters[pick(random)];
    return "." + name + ".update-" + suffix;
}

// Keeps writing after partial writes and retries on EINTR; on failure errno is left for the
// caller's message.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// `needs_privilege` means a permission error stopped the direct route before the target was
// touched.
enum class outcome { done, needs_privilege };

std::unexpected<error> not_installable(const fs::path& dir, const fs::path& elevation_program) {
    return fail("the folder " + dir.string() + " is not writable and " + elevation_program.string() +
                " is not available");
}


result<outcome> replace_directly(const fs::path& dir, const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string shown = (dir / name).string();
    unique_fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return fail("could not open the folder " + dir.string() + ": " + reason(errno));

    std::string temp;
    unique_fd file;
    // Only a name clash is retried, up to 16 names; O_EXCL makes sure an existing file is never
    // reused.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temp = temporary_name(name);
        file = unique_fd(::openat(dir_fd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST) {
            // Nothing exists yet to remove, so the privileged route can start from scratch.
            if (is_permission_error(errno)) return outcome::needs_privilege;
            return fail("could not write beside " + shown + ": " + reason(errno));
        }
    }
    if (!file) return fail("could not find a free temporary name beside " + shown);
    // From here on, every failing return removes the temporary file.
    pending_file pending(dir_fd.get(), temp);

    // Mode and flush come before the rename, so the target name only ever points at a complete
    // executable file.
    if (!write_all(file.get(), bytes) || ::fchmod(file.get(), 0755) != 0 || ::fsync(file.get()) != 0)
        return fail("could not write the new " + shown + ": " + reason(errno));
    // The descriptor is released before the rename, and a failed release counts as a failed write.
    if (!file.reset()) return fail("could not write the new " + shown + ": " + reason(errno));
    // Renaming within one folder swaps the name in one step, so the old file is never partly
    // overwritten.
    if (::renameat(dir_fd.get(), temp.c_str(), dir_fd.get(), name.c_str()) != 0) {
        // A sticky folder may let us create files but not replace another user's.
        if (is_permission_error(errno)) return outcome::needs_privilege;
        return fail("could not replace " + shown + ": " + reason(errno));
    }
    // The temporary file now lives under the target name and must not be removed.
    pending.keep();
    // The rename is done; a failed flush of the folder only risks it after a power cut.
    ::fsync(dir_fd.get());
    return outcome::done;
}

result<void> replace_as_root(const fs::path& dir, const std::string& name, std::span<const std::uint8_t> bytes,
                             const fs::path& elevation_program) {
    // A missing or non-executable elevation program ends here with the same message
    // `check_replaceable` gives.
    if (::access(elevation_program.c_str(), X_OK) != 0) return not_installable(dir, elevation_program);

    const staging_dir staging;
    // errno still holds the failure of mkdtemp at this point.
    if (staging.path().empty()) return fail("could not make a temporary folder: " + reason(errno));
    const fs::path staged = staging.path() / "package";
    {
        // O_EXCL and mode 0600 keep the staged file new and readable only by its owner, inside the
        // private folder.
        unique_fd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out || !write_all(out.get(), bytes) || !out.reset())
            return fail("could not write " + staged.string() + ": " + reason(errno));
    }

    const spawn_request request{
        .program = elevation_program,
        .args = {"/bin/sh", "-c", privileged_script, "fw-update-install", staged.string(), dir.string(), name},
    };
    const auto pid = spawn(request);
    if (!pid) return fail("could not start " + elevation_program.string() + ": " + reason(pid.error().value()));
    const auto waited = wait_for_child(*pid);
    if (!waited) return fail("lost track of " + elevation_program.string() + ": " + reason(waited.error().value()));
    const int status = *waited;

    if (WIFSIGNALED(status))
        return fail("the install as root was ended by signal " + std::to_string(WTERMSIG(status)));
    // Exit 0 is success, 126 and 127 get their own messages, and any other status is reported as
    // its number.
    switch (WEXITSTATUS(status)) {
    case 0: return {};
    case 126: return fail("the password prompt was dismissed");
    case 127: return fail("the install was not authorised");
    default: return fail("the install as root failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
}

}  // namespace

namespace {

struct resolved_target {
    fs::path dir;
    std::string name;
};

result<resolved_target> resolve_target(const fs::path& target) {
    // An empty path is refused before anything else, so it cannot resolve to the current folder.
    if (target.empty()) return fail("the executable to replace is unknown");
    std::error_code error;
    fs::path resolved = fs::absolute(target, error);
    if (error) return fail("could not resolve " + target.string() + ": " + error.message());
    // Only a target that is itself a link is followed, so the real file is replaced and the link
    // is left pointing at it.
    if (fs::is_symlink(resolved, error)) {
        resolved = fs::canonical(resolved, error);
        if (error) return fail("could not follow the link " + target.string() + ": " + error.message());
    }
    std::string name = resolved.filename().string();
    // A path ending in a separator, such as "/usr/bin/", has an empty file name and is refused.
    if (name.empty() || name == "." || name == "..") return fail(target.string() + " does not name a file");
    return resolved_target{resolved.parent_path(), std::move(name)};
}

}  // namespace

result<void> replace_executable(const fs::path& target, std::span<const std::uint8_t> bytes,
                                const fs::path& elevation_program) {
    auto resolved = resolve_target(target);
    if (!resolved) return std::unexpected(resolved.error());
    // Any failure other than a permission error stops here, with no privileged attempt.
    auto direct = replace_directly(resolved->dir, resolved->name, bytes);
    if (!direct) return std::unexpected(direct.error());
    if (*direct == outcome::done) return {};
    return replace_as_root(resolved->dir, resolved->name, bytes, elevation_program);
}

result<void> check_replaceable(const fs::path& target, const fs::path& elevation_program) {
    auto resolved = resolve_target(target);
    if (!resolved) return std::unexpected(resolved.error());
    // The effective identity, as the write itself will use it.
    if (::faccessat(AT_FDCWD, resolved->dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    // An executable elevation program is enough; whether the privileged install would succeed is
    // not tried.
    if (::access(elevation_program.c_str(), X_OK) == 0) return {};
    return not_installable(resolved->dir, elevation_program);
}

}  // namespace fw::updater_detail
