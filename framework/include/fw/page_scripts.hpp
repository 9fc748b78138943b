// The scripts of the global page API: the core's global object and the namespaces its plug-ins add.
// Any thread: each function gives the script text for the application's wire names.
#pragma once

#include <string>

#include "fw/wire_names.hpp"

namespace fw::page_scripts {

// Defines the global object `names.global_object` on `window`: `invoke(command, args)` giving a
// promise of the command's answer, and `event.listen/unlisten/emit/emitTo` on the event commands;
// `__dispatch(name, payload)` is how the native side hands the page an event. Run first.
std::string core(const wire_names& names);
// Each adds its plug-in's namespace to the global object and does nothing on a page without it.
std::string dialog(const wire_names& names);
std::string opener(const wire_names& names);
std::string updater(const wire_names& names);

}  // namespace fw::page_scripts
