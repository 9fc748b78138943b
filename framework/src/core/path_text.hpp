// Path texts taken apart and put together by POSIX rules, without touching the file system
// (except resolve(), which reads the working directory when no part is absolute).
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::detail::commands::path_text {

// Collapses repeated separators, "." and "a/.." parts; keeps one trailing separator; "" -> ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalised; no parts -> ".".
std::string join(const std::vector<std::string>& parts);
// From the last part back to the first absolute one (or the working directory), normalised, with
// no trailing separator.
std::string resolve(const std::vector<std::string>& parts);
bool is_absolute(std::string_view path);
// All but the last part, trailing separators ignored: "/a/b/" -> "/a", "a" -> ".", "/" -> "/".
std::string dirname(std::string_view path);
// The last part, trailing separators ignored, without `suffix` when it ends with it (and is more
// than it): "/a/b.txt" -> "b.txt", "/" -> "".
std::string basename(std::string_view path, std::optional<std::string_view> suffix = std::nullopt);
// The last part's extension with its dot: "a/b.tar.gz" -> ".gz", "a/.profile" -> "", "a/b." -> ".".
std::string extname(std::string_view path);

}  // namespace fw::detail::commands::path_text
