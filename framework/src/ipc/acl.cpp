/*
 * Decides whether a page may call a command under an access policy, and which scope values apply
 * to that call. checker::create refuses a policy whose grants name a scope it does not hold, which
 * lets check look scopes up with at() later. check runs deny grants before allow grants, keeps
 * every allow grant whose origin and labels match, then joins the allow and deny lists of their
 * distinct scopes and of the plugin's global scope.
 */
#include "fw/acl.hpp"

#include <algorithm>

namespace fw::acl {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

bool origin_matches(const grant_origin& grant, const page_origin& origin) {
    // Local and remote never match each other; two locals always match, and a remote grant matches
    // a remote page only through its URL pattern.
    if (grant.is_local() || origin.is_local()) return grant.is_local() && origin.is_local();
    return grant.pattern()->test(*origin.page_url());
}

bool any_matches(const std::vector<label_pattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const label_pattern& p) { return p.matches(label); });
}

void append(std::vector<json>& to, const std::vector<json>& from) { to.insert(to.end(), from.begin(), from.end()); }

error refusal(std::string_view command) {
    return error{"Command " + std::string(command) + " not allowed by ACL", error_kind::refused};
}

}  // namespace

result<grant_origin> grant_origin::remote(std::string_view pattern) {
    auto compiled = url_pattern::compile(pattern, url_pattern_options{.wildcard_empty_tail = true});
    if (!compiled) return fail("URL pattern \"" + std::string(pattern) + "\": " + compiled.error().message);
    return grant_origin(remote_pattern{std::string(pattern), std::move(*compiled)});
}

// The plugin is the text between "plugin:" and the first '|': "plugin:event|listen" gives "event",
// "plugin:event" also gives "event", and "event|listen" gives nothing.
std::optional<std::string_view> plugin_of(std::string_view command) {
    if (!command.starts_with(plugin_prefix)) return std::nullopt;
    command.remove_prefix(plugin_prefix.size());
    return command.substr(0, command.find('|'));
}

result<checker> checker::create(acl::policy p) {
    for (const auto* grants : {&p.allowed, &p.denied})
        for (const auto& [name, list] : *grants)
            for (const command_grant& grant : list)
                if (grant.scope_id && !p.command_scopes.contains(*grant.scope_id))
                    return fail("command " + name + " names scope " + std::to_string(*grant.scope_id) +
                                ", which the policy does not hold");
    return checker(std::move(p));
}

result<access> checker::check(const command_request& request) const {
    const auto plugin = plugin_of(request.command);
    // Application commands from local pages skip the policy unless it asks for them to be checked,
    // and pass with an empty access.
    if (!plugin && request.origin.is_local() && !m_policy.check_app_commands) return access{false, {}, {}};

    if (const auto denied = m_policy.denied.find(request.command); denied != m_policy.denied.end()) {
        for (const command_grant& grant : denied->second)
            if (origin_matches(grant.origin, request.origin)) return std::unexpected(refusal(request.command));
    }

    const auto allowed = m_policy.allowed.find(request.command);
    if (allowed == m_policy.allowed.end()) return std::unexpected(refusal(request.command));

    access result;
    for (const command_grant& grant : allowed->second) {
        if (!origin_matches(grant.origin, request.origin)) continue;
        // A grant applies when either its webview patterns or its window patterns match the
        // request; an empty pattern list matches nothing.
        if (!any_matches(grant.webview_patterns, request.webview_label) &&
            !any_matches(grant.window_patterns, request.window_label))
            continue;
        result.grants.push_back(&grant);
    }
    if (result.grants.empty()) return std::unexpected(refusal(request.command));

    std::vector<std::uint64_t> resolved;
    for (const command_grant* grant : result.grants) {
        // Grants that share a scope add its lists once: two grants naming scope 7 contribute scope
        // 7's allow and deny values a single time.
        if (!grant->scope_id || std::find(resolved.begin(), resolved.end(), *grant->scope_id) != resolved.end())
            continue;
        resolved.push_back(*grant->scope_id);
        const scope& s = m_policy.command_scopes.at(*grant->scope_id);
        append(result.resolved_scope.allow, s.allow);
        append(result.resolved_scope.deny, s.deny);
    }
    // The plugin's global scope is appended after the command scopes, and only for plugin
    // commands.
    if (plugin) {
        if (const auto global = m_policy.global_scopes.find(*plugin); global != m_policy.global_scopes.end()) {
            append(result.resolved_scope.allow, global->second.allow);
            append(result.resolved_scope.deny, global->second.deny);
        }
    }
    return result;
}

}  // namespace fw::acl
