// plugin:resources — the table of objects that pages created (see resource_table.hpp).
//
//   close {"rid": <resource id>} -> null
//     Drops the page's handle on the object; an object still in use elsewhere (an item inside a
//     menu, the menu of a tray icon) lives on there. An error when no object has that id.
#include "fw/ipc.hpp"
#include "ipc/command_args.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/resource_table.hpp"

namespace fw::detail::commands {

void register_resources_commands(ipc::command_registry& registry) {
    registry.add("plugin:resources|close", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
                     auto rid = rid_arg(c.args);
                     if (!rid) return std::unexpected(rid.error());
                     if (!resources_of(c.app).close(*rid))
                         return fail(error_kind::not_found, "no resource with id " + std::to_string(*rid));
                     return json(nullptr);
                 }));
}

}  // namespace fw::detail::commands
