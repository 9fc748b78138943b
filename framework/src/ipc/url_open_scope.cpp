#include "fw/url_open_scope.hpp"

#include <algorithm>

#include "fw/label_pattern.hpp"

namespace fw::acl {
namespace {

struct open_entry {
    std::string_view url_glob;
    std::optional<std::string_view> app;
};

// Nothing for an entry of any other shape.
std::optional<open_entry> read_entry(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    open_entry result{url->get_ref<const std::string&>(), std::nullopt};
    if (const auto app = entry.find("app"); app != entry.end()) {
        if (!app->is_string()) return std::nullopt;
        result.app = app->get_ref<const std::string&>();
    }
    if (!label_pattern::compile(result.url_glob)) return std::nullopt;
    return result;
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
        if (!rule || wildcard_match(rule->url_glob, url)) return refused();
    }
    const bool admitted = std::any_of(s.allow.begin(), s.allow.end(), [&](const json& entry) {
        const auto rule = read_entry(entry);
        return rule && rule->app == with && wildcard_match(rule->url_glob, url);
    });
    if (!admitted) return refused();
    return {};
}

}  // namespace fw::acl
