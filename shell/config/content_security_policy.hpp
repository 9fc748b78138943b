#pragma once

#include <string>
#include <string_view>

namespace tornavel {

// The origin under which the framework's page API reaches the IPC bridge where the "ipc:" scheme
// is not available.
inline constexpr std::string_view framework_ipc_origin = "http://ipc.localhost";

// The policy of the pages the framework serves from the embedded assets: one line of directives
// joined by "; ". Its ports are fixed and do not follow TORNAVEL_OVERLAY_PORT.
std::string content_security_policy();

}  // namespace tornavel
