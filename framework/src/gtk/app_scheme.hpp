// The application's own URL scheme: its embedded assets served to web views as app://localhost/<path>.
// Main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace fw::detail {

struct app_model;

// Pages on this scheme are the application's own: the local origin for the access checker.
inline constexpr char app_scheme[] = "app";

// Registers the scheme on `context`, as local (no other page may load or fetch from it) and secure,
// serving a copy of the application's embedded assets: decompressed on request, with the content
// type their extension gives, the configured headers and the content security policy with the
// page's script hashes added (unless modification is disabled); "/" stands for "/index.html", and
// an unknown path or another host is a 404. Call once per context, before its first web view.
void register_app_scheme(const app_model& app, WebKitWebContext* context);

}  // namespace fw::detail
