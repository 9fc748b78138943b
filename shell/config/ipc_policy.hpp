#pragma once

#include <string_view>

#include <fw/acl.hpp>

namespace tornavel {

// The policy types are the framework's own.
using IpcPolicy = fw::acl::policy;
using CommandGrant = fw::acl::command_grant;
using UrlScope = fw::acl::scope;

// Host name of the vendor's public web site, fixed at build time (CMake: TORNAVEL_WEBSITE_HOST).
std::string_view website_host();

// The commands that pages may call: 101 of the framework's core modules and the URL opener's
// open command, limited to the web site; each for the window "overlay" only, from local pages and
// the loopback origins on ports 8420 and 8421. Everything else is refused. Throws
// std::runtime_error naming the pattern when a pattern does not compile (the fixed ones do).
IpcPolicy build_ipc_policy();

}  // namespace tornavel
