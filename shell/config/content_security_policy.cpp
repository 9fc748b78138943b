/*
 * Builds the policy string from a fixed list of directives.
 */
#include "config/content_security_policy.hpp"

#include <array>

namespace tornavel {

std::string content_security_policy() {
    // The array below holds views, one of them into this string, so the string must be declared
    // first and outlive the array.
    const std::string connect_src = "connect-src 'self' ipc: " + std::string(framework_ipc_origin) +
                                    " ws://127.0.0.1:8420 ws://127.0.0.1:8421 http://127.0.0.1:8420 http://127.0.0.1:8421";
    const std::array<std::string_view, 10> directives{
        "default-src 'self'",
        "script-src 'self' 'unsafe-inline'",
        "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: blob:",
        connect_src,
        "font-src 'self'",
        "object-src 'none'",
        "base-uri 'self'",
        "frame-ancestors 'none'",
        "form-action 'self'",
    };
    // The separator goes before every directive except the first, which gives "default-src 'self';
    // script-src ..." with no trailing "; ".
    std::string policy;
    for (auto directive : directives) {
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    return policy;
}

}  // namespace tornavel
