/*
 * Fetches the backend's settings with GET api/settings and gives the JSON body only for a 200
 * reply.
 */
#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/json_body.hpp"

namespace tornavel {

std::optional<fw::json> backend_settings() {
    const auto reply = local_http("GET", "api/settings");
    if (!reply || reply->status != 200) return std::nullopt;
    return json_body(reply->body);
}

}  // namespace tornavel
