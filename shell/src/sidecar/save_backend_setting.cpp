#include "src/sidecar/backend_http.hpp"

namespace tornavel {

bool save_backend_setting(std::string_view key, bool value) {
    fw::json setting = fw::json::object();
    setting[std::string(key)] = value;
    // Compact form; a key that is not UTF-8 is written with replacement characters instead of throwing.
    const auto body = setting.dump(-1, ' ', false, fw::json::error_handler_t::replace);
    const auto reply = local_http("POST", "api/settings", body);
    return reply && reply->status == 200;
}

}  // namespace tornavel
