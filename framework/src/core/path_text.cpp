/*
 * Takes apart and rebuilds POSIX path texts as plain strings. fold splits on '/', drops empty and
 * "." parts, and cancels each ".." against the part before it. glue joins parts with single
 * separators. normalize, join and resolve are built on these two, while dirname, basename and
 * extname only look at the text around the last separator. Only resolve reads the working
 * directory.
 */
#include "core/path_text.hpp"

#include <filesystem>
#include <system_error>

namespace fw::detail::commands::path_text {
namespace {

// The parts between separators, with "." dropped and ".." folded into the part before it;
// a relative path keeps the ".." that climb above its start.
std::vector<std::string_view> fold(std::string_view path, bool absolute) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        // At the top of an absolute path a ".." is dropped, since nothing is above the root:
        // "/../a/../../b" folds to "b". The relative "../a/../../b" folds to "..", ".." and "b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string glue(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = is_absolute(path);
    // Read before folding, because glue never ends with '/': "a/./b/" folds to "a/b" and gets its
    // separator back as "a/b/".
    const bool trailing = path.back() == '/';
    std::string out = glue(fold(path, absolute));
    // A relative path that folds away entirely, such as "a/..", becomes ".". An absolute one
    // becomes "/" through the prefix added below.
    if (out.empty() && !absolute) out = ".";
    if (!out.empty() && trailing) out += '/';
    return absolute ? "/" + out : out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    // Empty parts are skipped so they add no separators, and the result is normalised: ["a", "/b"]
    // joins to "a//b" and comes out as "a/b".
    return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
    std::string resolved;
    bool absolute = false;
    // Walks from the last part backwards and stops after prepending the first absolute one: ["/a",
    // "/b", "c"] gives "/b/c".
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
        absolute = is_absolute(*it);
    }
    if (!absolute) {
        std::error_code error;
        const auto cwd = std::filesystem::current_path(error);
        // When the working directory cannot be read, the root is used as the base.
        const std::string base = error ? "/" : cwd.string();
        resolved = resolved.empty() ? base : base + "/" + resolved;
    }
    // The result always starts with '/' and has no trailing separator, because fold drops empty
    // parts.
    return "/" + glue(fold(resolved, true));
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    path = without_trailing_separators(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Separators before the last part are stripped too, so "a//b" gives "a". An empty head means
    // the last separator was the root, as in "/a" giving "/".
    const std::string_view head = without_trailing_separators(path.substr(0, slash));
    return head.empty() ? "/" : std::string(head);
}

std::string basename(std::string_view path, std::optional<std::string_view> suffix) {
    path = without_trailing_separators(path);
    // Stripping stops at one character, so a path of only separators is left as "/" and has no
    // last part.
    if (path == "/") return "";
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // The suffix goes only when something is left: basename("a.txt", "a.txt") stays "a.txt".
    if (suffix && !suffix->empty() && path.size() > suffix->size() && path.ends_with(*suffix))
        path.remove_suffix(suffix->size());
    return std::string(path);
}

std::string extname(std::string_view path) {
    const std::string base = basename(path);
    if (base == "..") return "";
    const auto dot = base.rfind('.');
    // A dot in first position marks a hidden name such as ".profile", not an extension.
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot);
}

}  // namespace fw::detail::commands::path_text
