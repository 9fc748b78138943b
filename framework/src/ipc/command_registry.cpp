#include "fw/ipc.hpp"

#include <utility>

namespace fw::ipc {

bool command_registry::add(std::string wire_name, command_handler handler) {
    if (!handler) return false;
    return m_handlers.emplace(std::move(wire_name), std::move(handler)).second;
}

const command_handler* command_registry::find(std::string_view wire_name) const {
    const auto found = m_handlers.find(wire_name);
    return found == m_handlers.end() ? nullptr : &found->second;
}

}  // namespace fw::ipc
