/*
 * Explains a failed X display by opening a second xcb connection to the same name at once and
 * turning its error code, plus the errno a failed socket call left, into a short reason. The
 * connection is disconnected when the function returns.
 */
#include "core/display_failure.hpp"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fw::detail {
namespace {

struct xcb_deleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

std::string xcb_reason(int code, int system_error) {
    switch (code) {
        case XCB_CONN_ERROR:
            // xcb prints a refusal's own text (authorization, too many clients) to standard error.
            return system_error != 0 ? std::string("connecting failed: ") + std::strerror(system_error)
                                     : "the server refused or dropped the connection";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "an extension the connection needs is missing";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "a request was too long";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the display name does not parse";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the display has no such screen";
        default:
            return "X connection error " + std::to_string(code);
    }
}

}  // namespace

std::string display_failure(const std::string& display) {
    // errno is cleared first so that any value afterwards comes from xcb_connect, and it is read
    // at once, before other calls can change it.
    errno = 0;
    const std::unique_ptr<xcb_connection_t, xcb_deleter> connection(xcb_connect(display.c_str(), nullptr));
    const int system_error = errno;
    const int code = xcb_connection_has_error(connection.get());
    // The display may have become reachable between the first attempt and this one.
    if (code == 0) return "a second attempt made at once connected";
    return xcb_reason(code, system_error);
}

}  // namespace fw::detail
