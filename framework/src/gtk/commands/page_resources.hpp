// Objects that a page creates are entered in the application's table under the page's window and
// released when that window is destroyed.
// Main thread.
#pragma once

#include <memory>

#include "fw/ipc.hpp"
#include "gtk/commands/resource_table.hpp"

namespace fw::detail::commands {

// Adds `object` under the calling window; the first object of a window hooks its destruction.
// An error when the calling window is gone.
result<resource_id> add_page_resource(const ipc::invoke_context& context, std::shared_ptr<resource> object);

}  // namespace fw::detail::commands
