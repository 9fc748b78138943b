// The native end of the IPC bridge on one web view: the message handler in the bridge world, the
// transport script, the page scripts of the global page API, and the check of every call.
// Main thread.
#pragma once

#include <string_view>

namespace fw::detail {

struct window_impl;

// Sets the bridge up on the view's own content manager; called once per web view, after the view is
// made and before it loads anything. The handler hears that view only, so a call is credited to the
// view's window and web-view labels.
void attach_bridge(window_impl& w);

// Adds a script to the bridge world of the view's top frame, run at document start (for plug-ins that
// talk to the bridge themselves, such as the URL opener's link handling).
void add_bridge_world_script(window_impl& w, std::string_view source);

}  // namespace fw::detail
