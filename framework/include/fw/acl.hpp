// The access policy of page commands and its checker: which command a page may call, from where and with which scope.
// Policy values: any thread, one writer at a time; the checker is immutable and safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/error.hpp"
#include "fw/json.hpp"
#include "fw/label_pattern.hpp"
#include "fw/url.hpp"
#include "fw/url_pattern.hpp"

namespace fw::acl {

// Where a grant admits calls from: the application's own pages, or remote pages whose URL matches
// a pattern. Remote patterns compile with url_pattern_options::wildcard_empty_tail.
class grant_origin {
public:
    static grant_origin local() { return grant_origin(std::nullopt); }
    static result<grant_origin> remote(std::string_view pattern);

    bool is_local() const { return !m_remote.has_value(); }
    // The pattern's source text; empty for a local origin.
    std::string_view pattern_text() const { return m_remote ? std::string_view(m_remote->text) : std::string_view(); }
    const url_pattern* pattern() const { return m_remote ? &m_remote->pattern : nullptr; }

private:
    struct remote_pattern {
        std::string text;
        url_pattern pattern;
    };
    explicit grant_origin(std::optional<remote_pattern> remote) : m_remote(std::move(remote)) {}
    std::optional<remote_pattern> m_remote;
};

struct command_grant {
    grant_origin origin = grant_origin::local();
    // The call is admitted when a web-view pattern matches its web view's label or a window
    // pattern matches its window's label.
    std::vector<label_pattern> window_patterns;
    std::vector<label_pattern> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

// Entries handed unchanged to the command; what an entry means is the command's own business.
struct scope {
    std::vector<json> allow;
    std::vector<json> deny;
};

// Keyed by text in byte order (std::string compares as unsigned char), looked up without copies.
using grant_map = std::map<std::string, std::vector<command_grant>, std::less<>>;

struct policy {
    // Command wire name -> the grants that allow it (or, in `denied`, refuse it); byte order.
    grant_map allowed;
    grant_map denied;
    std::map<std::uint64_t, scope> command_scopes;
    // Plug-in name -> the scope that every command of that plug-in receives.
    std::map<std::string, scope, std::less<>> global_scopes;
    // Application commands (names without "plugin:") are checked for local pages too.
    bool check_app_commands = false;
};

// The page that sends a command: one the application serves itself, or a remote page.
class page_origin {
public:
    static page_origin local() { return page_origin(std::nullopt); }
    static page_origin remote(url page_url) { return page_origin(std::move(page_url)); }

    bool is_local() const { return !m_url.has_value(); }
    const url* page_url() const { return m_url ? &*m_url : nullptr; }

private:
    explicit page_origin(std::optional<url> page_url) : m_url(std::move(page_url)) {}
    std::optional<url> m_url;
};

struct command_request {
    std::string_view command;  // wire name, e.g. "plugin:window|set_size"
    std::string_view window_label;
    std::string_view webview_label;
    const page_origin& origin;
};

// What an allowed call receives.
struct access {
    // False for an application command from a local page that the policy does not check.
    bool checked = true;
    // The grants that admitted the call, in policy order; they live as long as the checker.
    std::vector<const command_grant*> grants;
    // The entries of every command scope those grants name (each scope once, in the order first
    // named), followed by the plug-in's global scope.
    scope resolved_scope;
};

// The bridge's check of every command a page sends. The bridge's own internal commands do not
// come here.
class checker {
public:
    // Refuses a policy whose grants name a scope id that `command_scopes` lacks.
    static result<checker> create(acl::policy p);

    // A refusal's message is "Command <name> not allowed by ACL".
    result<access> check(const command_request& request) const;

    const acl::policy& policy() const { return m_policy; }

private:
    explicit checker(acl::policy p) : m_policy(std::move(p)) {}
    acl::policy m_policy;
};

// "plugin:<plugin>|<command>" -> "<plugin>"; nothing for an application command.
std::optional<std::string_view> plugin_of(std::string_view command);

}  // namespace fw::acl
