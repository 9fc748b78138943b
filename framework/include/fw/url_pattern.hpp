// URL patterns of the URL Pattern standard: compiled once from a constructor string or from
// components, then tested against URLs. Any thread: a url_pattern is an immutable value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/error.hpp"
#include "fw/url.hpp"

namespace fw {

// The components of a pattern, or of a URL to test; base_url supplies the ones left out.
struct url_pattern_init {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;
};

struct url_pattern_options {
    // Case-insensitive pathname, search and hash, for ASCII letters only.
    bool ignore_case = false;
    // An absent or empty search or hash, and an absent, empty or "/" pathname (after what a base URL
    // supplies), become "*": so "http://127.0.0.1:8420/" admits every page of that origin.
    bool wildcard_empty_tail = false;
};

struct url_pattern_component_result {
    std::string input;
    // Group names in pattern order (unnamed groups are "0", "1", ...); nullopt for a group that
    // took no part in the match.
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct url_pattern_result {
    url_pattern_component_result protocol;
    url_pattern_component_result username;
    url_pattern_component_result password;
    url_pattern_component_result hostname;
    url_pattern_component_result port;
    url_pattern_component_result pathname;
    url_pattern_component_result search;
    url_pattern_component_result hash;
};

// Supported: literal text (canonicalised per component as the URL parser would), "*" wildcards,
// named groups ":name", "{...}" groups and the modifiers "?", "*" and "+". Refused when compiled:
// regular-expression groups "(...)" other than "(.*)" and the segment expression a named group
// stands for, and everything the standard refuses. A match that would take more than a bounded
// amount of work counts as no match.
class url_pattern {
public:
    // `pattern` is a constructor string such as "https://example.com/:section/*"; a relative one
    // needs `base_url`.
    static result<url_pattern> compile(std::string_view pattern, const url_pattern_options& options = {});
    static result<url_pattern> compile(std::string_view pattern, std::string_view base_url,
                                       const url_pattern_options& options = {});
    static result<url_pattern> compile(const url_pattern_init& init, const url_pattern_options& options = {});

    bool test(const url& input) const;
    // False when `input` does not parse as a URL (against `base_url` when given).
    bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    bool test(const url_pattern_init& input) const;

    std::optional<url_pattern_result> exec(const url& input) const;
    std::optional<url_pattern_result> exec(std::string_view input,
                                           std::optional<std::string_view> base_url = std::nullopt) const;
    // Nothing also when a component does not canonicalise.
    std::optional<url_pattern_result> exec(const url_pattern_init& input) const;

    // The normalised pattern string of each component.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;

    struct compiled;

private:
    explicit url_pattern(std::shared_ptr<const compiled> state) : m_compiled(std::move(state)) {}
    std::shared_ptr<const compiled> m_compiled;
};

}  // namespace fw
