// Trusted roots read from a file only when a certificate is first checked against them.
// Made and read by the thread that runs the transfer; checks may come from GIO's worker threads.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "gtk/glib_ptr.hpp"

namespace fw::updater_detail {

// A TLS database over the certificates in `file`; the file is parsed on the first check, so a
// transfer that never reaches a server never pays for it (the system's bundle is some 6 MiB parsed).
detail::gobject_ptr<GTlsDatabase> roots_on_demand(std::string file);

// Why the file of a database made above could not be read, once a check tried; nothing otherwise.
std::optional<std::string> roots_failure(GTlsDatabase* database);

}  // namespace fw::updater_detail
