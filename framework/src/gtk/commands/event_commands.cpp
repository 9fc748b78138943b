// "plugin:event|…": the page's side of application events. Listeners live in the page (the core page
// script keeps them in order); listen hands out their ids, and its grant is what lets a page receive
// events at all: every delivery asks the access checker about listen for the page shown then
// (dispatch_event). Emitting goes through the same queue as app_handle::emit, so events keep the
// order in which they were sent.
#include <atomic>
#include <string>

#include "fw/main_thread.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/commands/app_event_commands.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '/' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

result<std::string> event_name(const json& args) {
    const auto found = args.find("event");
    const auto* name = found == args.end() ? nullptr : found->get_ptr<const std::string*>();
    if (!name || !valid_event_name(*name))
        return fail("invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed");
    return *name;
}

json payload_of(const json& args) {
    const auto found = args.find("payload");
    return found == args.end() ? json(nullptr) : *found;
}

// Which windows' pages a target names: a label (as text or as {"label": …}), or {"kind": "Any"}
// for every page. Nothing for a target of another shape.
std::optional<std::optional<std::string>> window_label_of(const json& target) {
    if (target.is_string()) return std::optional<std::string>(target.get<std::string>());
    if (!target.is_object()) return std::nullopt;
    if (const auto label = target.find("label"); label != target.end() && label->is_string())
        return std::optional<std::string>(label->get<std::string>());
    if (const auto kind = target.find("kind"); kind != target.end() && *kind == "Any")
        return std::optional<std::string>(std::nullopt);
    return std::nullopt;
}

void emit_to(const app_handle& app, std::optional<std::string> label, std::string name, const json& payload) {
    std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    main_thread::post([state = app.internal(), label = std::move(label), name = std::move(name),
                       text = std::move(text)] {
        for (auto& w : live_windows(*state))
            if (!label || w->label == *label) dispatch_event(*w, name, text);
    });
}

void add(ipc::command_registry& registry, std::string_view command, ipc::command_handler handler) {
    registry.add(ipc::wire_name("event", command), std::move(handler));
}

}  // namespace

void register_event_commands(ipc::command_registry& registry) {
    add(registry, "listen", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            static std::atomic<std::uint64_t> last_id{0};
            if (auto name = event_name(c.args); !name) return std::unexpected(name.error());
            return ++last_id;
        }));
    add(registry, "unlisten", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            if (auto name = event_name(c.args); !name) return std::unexpected(name.error());
            const auto id = c.args.find("eventId");
            if (id == c.args.end() || !id->is_number_unsigned()) return fail("invalid listener id");
            return nullptr;
        }));
    add(registry, "emit", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            auto name = event_name(c.args);
            if (!name) return std::unexpected(name.error());
            emit_to(c.app, std::nullopt, std::move(*name), payload_of(c.args));
            return nullptr;
        }));
    add(registry, "emit_to", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            auto name = event_name(c.args);
            if (!name) return std::unexpected(name.error());
            const auto target = c.args.find("target");
            const auto label = target == c.args.end() ? std::nullopt : window_label_of(*target);
            if (!label) return fail("invalid event target: a window label, {\"label\": …} or {\"kind\": \"Any\"}");
            emit_to(c.app, *label, std::move(*name), payload_of(c.args));
            return nullptr;
        }));
}

}  // namespace fw::detail::commands
