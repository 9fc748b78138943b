// Where a download goes: a name of its own in the user's download folder, never an existing file.
// Any thread (plain file-system work).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw::detail {

// The last component of a name a server or page suggested; "download" when nothing usable is left.
std::string safe_file_name(std::string_view suggested);

// The path reserve_download_path would claim at this moment, without creating anything.
std::filesystem::path propose_download_path(const std::filesystem::path& folder, const std::string& name);

// Creates an empty file in `folder` (made when missing) named `name`, or "stem (1).ext",
// "stem (2).ext", … when that name is taken, and gives its path. Creating it is what claims the
// name, so two downloads never pick the same one and no existing file is ever chosen.
result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, const std::string& name);

// Removes a reserved file again when nothing was written to it.
void release_download_path(const std::filesystem::path& reserved);

}  // namespace fw::detail
