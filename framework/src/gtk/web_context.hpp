// The one web context that all web views of an application share, and where it keeps page data.
// Main thread.
#pragma once

#include <webkit2/webkit2.h>

#include "fw/error.hpp"

namespace fw::detail {

struct app_model;
struct app_toolkit;

// Made on first use: website data under the application's local data folder (the XDG data home joined
// with the identifier), cache under the XDG cache home joined with the identifier; the application's
// own scheme registered and downloads watched, before any web view uses it.
result<WebKitWebContext*> shared_web_context(app_model& app);

// Connects the context's downloads to the windows' download handlers, and has every web view built
// from then on follow where its loads began (see downloads.cpp).
void watch_downloads(app_toolkit& toolkit);

}  // namespace fw::detail
