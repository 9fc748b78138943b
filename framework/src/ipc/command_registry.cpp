/*
 * Maps wire names to handlers and their run modes. add returns false for an empty handler or for a
 * name already taken, and keeps the first entry. find and find_entry return pointers into the map,
 * or nullptr for an unknown name.
 */
#include "fw/ipc.hpp"

#include <utility>

namespace fw::ipc {

bool command_registry::add(std::string wire_name, command_handler handler, run_mode mode) {
    if (!handler) return false;
    return m_handlers.emplace(std::move(wire_name), entry{std::move(handler), mode}).second;
}

const command_handler* command_registry::find(std::string_view wire_name) const {
    const entry* found = find_entry(wire_name);
    return found ? &found->handler : nullptr;
}

const command_registry::entry* command_registry::find_entry(std::string_view wire_name) const {
    const auto found = m_handlers.find(wire_name);
    return found == m_handlers.end() ? nullptr : &found->second;
}

}  // namespace fw::ipc
