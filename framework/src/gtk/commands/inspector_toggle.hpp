// The web inspector's open state as WebKit reports it, and a toggle that goes by that state.
// Main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace fw::detail::commands {

// Opens the inspector of `view` when it is closed, closes it when it is open. WebKit opens an
// inspector only once the web process answers; a close asked for before then is carried out once it
// has opened, and a second toggle before then takes that close back.
void toggle_inspector(WebKitWebView* view);

// Whether WebKit has opened the inspector of `view` (in a window or attached) and not closed it since.
bool inspector_open(WebKitWebView* view);

}  // namespace fw::detail::commands
