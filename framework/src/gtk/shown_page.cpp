// The address a web view shows changes with navigations only; every call and event between two
// changes reuses the one parse of it.
#include <string_view>

#include "gtk/app_scheme.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail {

const bridge::shown_page& shown_page(window_impl& w) {
    const char* uri = w.web_view() ? webkit_web_view_get_uri(w.web_view()) : nullptr;
    const std::string_view now = uri ? uri : "";
    if (now != w.shown.address) w.shown = bridge::read_shown_page(now, app_scheme);
    return w.shown;
}

}  // namespace fw::detail
