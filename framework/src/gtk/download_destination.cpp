/*
 * Chooses a file name in a folder that collides with no existing entry, trying the plain name and
 * then "stem (n).ext" up to max_attempts numbers. propose_download_path only looks, while
 * reserve_download_path claims the name by creating the file exclusively. release_download_path
 * removes a reservation that stayed empty.
 */
#include "gtk/download_destination.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fw::detail {
namespace {

constexpr int max_attempts = 10000;

std::filesystem::path numbered(const std::string& name, int n) {
    if (n == 0) return name;
    const std::filesystem::path original(name);
    // Stem and extension split at the last dot, so "report.tar.gz" with n=2 gives "report.tar
    // (2).gz", and a name without a dot gets the suffix at its end.
    return original.stem().string() + " (" + std::to_string(n) + ")" + original.extension().string();
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of('/');
    // Only the text after the last '/' survives, so "a/b/c.txt" becomes "c.txt".
    std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::filesystem::path propose_download_path(const std::filesystem::path& folder, const std::string& name) {
    for (int n = 0; n < max_attempts; ++n) {
        const auto candidate = folder / numbered(name, n);
        std::error_code ec;
        // A folder that cannot be read or does not exist yet holds nothing that takes the name.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
    // Once every number is taken, it falls back to the bare name.
    return folder / name;
}

result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot make the download folder " + folder.string() + ": " + ec.message());
    for (int n = 0; n < max_attempts; ++n) {
        const auto candidate = folder / numbered(name, n);
        // O_EXCL makes open fail with EEXIST when anything already has the name, so checking and
        // claiming are a single step.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return fail("cannot create " + candidate.string() + ": " + std::strerror(errno));
    }
    return fail("no free name for " + name + " in " + folder.string());
}

void release_download_path(const std::filesystem::path& reserved) {
    std::error_code ec;
    // Only an empty regular file is removed, so one that received data, or whose size cannot be
    // read, stays.
    if (std::filesystem::is_regular_file(reserved, ec) && std::filesystem::file_size(reserved, ec) == 0 && !ec)
        std::filesystem::remove(reserved, ec);
}

}  // namespace fw::detail
