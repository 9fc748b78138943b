/*
 * Gives the backend's port: TORNAVEL_OVERLAY_PORT when set and valid UTF-8, else
 * DEFAULT_BACKEND_PORT.
 */
#include <cstdlib>

#include "fw/unicode.hpp"
#include "src/sidecar/backend_http.hpp"

namespace tornavel {

std::string backend_port() {
    const char* value = std::getenv("TORNAVEL_OVERLAY_PORT");
    if (!value || !fw::unicode::is_valid_utf8(value)) return std::string(DEFAULT_BACKEND_PORT);
    return value;
}

}  // namespace tornavel
