/*
 * Decides whether a URL may be opened, optionally with a named app, from a scope's deny and allow
 * lists of {"url": glob, "app"?: text} entries. Deny entries are checked first, and any match
 * refuses. An allow entry admits only when its app equals `with` exactly, both absent counting as
 * equal, and its glob matches the URL.
 */
#include "fw/url_open_scope.hpp"

#include <algorithm>
#include <utility>

#include "fw/label_pattern.hpp"

namespace fw::acl {
namespace {

struct open_entry {
    label_pattern url_glob;
    std::optional<std::string_view> app;
};

// Nothing for an entry of any other shape.
std::optional<open_entry> read_entry(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    std::optional<std::string_view> app;
    if (const auto found = entry.find("app"); found != entry.end()) {
        if (!found->is_string()) return std::nullopt;
        // A view into the entry's own string, so an open_entry must not outlive the JSON it was
        // read from.
        app = found->get_ref<const std::string&>();
    }
    auto url_glob = label_pattern::compile(url->get_ref<const std::string&>());
    if (!url_glob) return std::nullopt;
    return open_entry{std::move(*url_glob), app};
}

}  // namespace

result<void> check_url_open(std::string_view url, std::optional<std::string_view> with, const scope& s) {
    const auto refused = [&] {
        std::string message = "Not allowed to open url " + std::string(url);
        if (with) message += " with " + std::string(*with);
        return fail(std::move(message));
    };
    for (const json& entry : s.deny) {
        const auto rule = read_entry(entry);
        // A deny entry of the wrong shape refuses every URL rather than being skipped.
        if (!rule || rule->url_glob.matches(url)) return refused();
    }
    const bool admitted = std::any_of(s.allow.begin(), s.allow.end(), [&](const json& entry) {
        const auto rule = read_entry(entry);
        return rule && rule->app == with && rule->url_glob.matches(url);
    });
    if (!admitted) return refused();
    return {};
}

}  // namespace fw::acl
