// The scripts of the global page API: the core's global object and the namespaces its plug-ins add.
// Any thread: each function gives a constant text.
#pragma once

#include <string_view>

namespace fw::page_scripts {

// The name of the global object on `window` that the core script defines.
inline constexpr std::string_view global_object = "__TORNAVEL_FW__";

// Defines the global object: `invoke(command, args)` giving a promise of the command's answer, and
// `event.listen/unlisten/emit/emitTo` on the event commands; `__dispatch(name, payload)` is how the
// native side hands the page an event. Run first.
std::string_view core();
// Each adds its plug-in's namespace to the global object and does nothing on a page without it.
std::string_view dialog();
std::string_view opener();
std::string_view updater();

}  // namespace fw::page_scripts
