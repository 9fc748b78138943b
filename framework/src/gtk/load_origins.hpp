// Which address each load of a web view was first asked for. A load that redirects led elsewhere
// and that then turned into a download hands the download only the address it ended at; this is
// how the download still learns where it began. Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace fw::detail {

// Follows the loads of `view` from now on, for as long as the view lives.
void follow_load_origins(WebKitWebView* view);

// The address first asked for by the load of `view` that redirects led to `uri`, or nothing when
// none did. Each such load is told once.
std::optional<std::string> take_load_origin(WebKitWebView* view, const std::string& uri);

}  // namespace fw::detail
