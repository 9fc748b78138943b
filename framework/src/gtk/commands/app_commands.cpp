// "plugin:app|…": what the application is, as the context and the installation say.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_model.hpp"
#include "core/read_file.hpp"
#include "gtk/commands/app_event_commands.hpp"

namespace fw::detail::commands {
namespace {

constexpr std::string_view framework_version = "1.0.0";

// "appimage" inside an AppImage, "deb" when dpkg lists the running executable as installed by the
// application's package, null for anything else (a development build, an unpacked copy).
json bundle_type(const app_model& app) {
    if (const char* image = std::getenv("APPIMAGE"); image && *image) return "appimage";
    const auto& package = app.context.package.package_name;
    if (package.empty() || package.find('/') != std::string::npos) return nullptr;
    const auto listing = read_file("/var/lib/dpkg/info/" + package + ".list");
    std::error_code ec;
    const auto executable = std::filesystem::weakly_canonical(app.executable, ec);
    if (!listing || ec) return nullptr;
    std::string_view rest = *listing;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) continue;
        const auto listed = std::filesystem::weakly_canonical(line, ec);
        if (!ec && listed == executable) return "deb";
    }
    return nullptr;
}

// Every command here only reads and answers at once.
void add(ipc::command_registry& registry, std::string_view command, ipc::command_handler handler) {
    registry.add(ipc::wire_name("app", command), std::move(handler), ipc::run_mode::during_delivery);
}

}  // namespace

void register_app_commands(ipc::command_registry& registry) {
    add(registry, "name", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            return c.app.context().package.name;
        }));
    add(registry, "version", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            return c.app.context().package.version.to_string();
        }));
    add(registry, "identifier", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            return c.app.context().config.identifier;
        }));
    add(registry, "framework_version",
        ipc::sync_handler([](const ipc::invoke_context&) -> result<json> { return framework_version; }));
    add(registry, "bundle_type", ipc::sync_handler([](const ipc::invoke_context& c) -> result<json> {
            return bundle_type(*c.app.internal());
        }));
    add(registry, "supports_multiple_windows",
        ipc::sync_handler([](const ipc::invoke_context&) -> result<json> { return true; }));
    // Application events that a system sends to pages (a back button, for one) do not occur on this
    // desktop, so a page's registration has nothing to keep: both answer null.
    add(registry, "register_listener",
        ipc::sync_handler([](const ipc::invoke_context&) -> result<json> { return nullptr; }));
    add(registry, "remove_listener",
        ipc::sync_handler([](const ipc::invoke_context&) -> result<json> { return nullptr; }));
}

}  // namespace fw::detail::commands
