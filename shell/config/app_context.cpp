/*
 * Assembles the framework's application context from fixed build values. These are the identity
 * strings, the content security policy, the updater plug-in settings, the embedded assets, the
 * default icon, the wire names, the page scripts and an access checker compiled from the IPC
 * policy. Two helpers turn the framework's parse and compile errors into std::runtime_error with
 * the caller's source location, so a failure names where the bad value entered. The page scripts
 * are generated from context.wire, so the wire names must be assigned first. The carried settings
 * are only recorded.
 */
#include "config/app_context.hpp"

#include <filesystem>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fw/acl.hpp>
#include <fw/page_scripts.hpp>
#include <fw/semver.hpp>

#include "config/app_identity.hpp"
#include "config/content_security_policy.hpp"
#include "config/ipc_policy.hpp"
#include "config/updater_settings.hpp"

namespace tornavel {
namespace {

// The message is the description, then the framework's own message, then the file and line held in
// where, in parentheses.
[[noreturn]] void fail(const std::string& what, const fw::error& why, const std::source_location& where) {
    throw std::runtime_error(what + ": " + why.message + " (" + where.file_name() + ":" + std::to_string(where.line()) +
                             ")");
}

// The default argument is evaluated at each call site, so the reported location is the caller's
// and not this function's.
fw::semver parse_version(std::string_view text, std::source_location where = std::source_location::current()) {
    auto parsed = fw::semver::parse(text);
    if (!parsed) fail("cannot parse the package version \"" + std::string(text) + "\"", parsed.error(), where);
    return std::move(*parsed);
}

// The policy is taken by value so it can be moved into the framework. The result is a shared
// pointer to a const checker, so every holder of the context uses the same unmodifiable checker.
std::shared_ptr<const fw::acl::checker> make_access_checker(
    IpcPolicy policy, std::source_location where = std::source_location::current()) {
    auto checker = fw::acl::checker::create(std::move(policy));
    if (!checker) fail("cannot make the access checker", checker.error(), where);
    return std::make_shared<const fw::acl::checker>(std::move(*checker));
}

}  // namespace

fw::wire_names shell_wire_names() {
    return {
        .global_object = "__TORNAVEL_FW__",
        .bridge_world = "tornavel-ipc",
        .message_handler = "tornavelIpc",
        .request_event = "__tornavel_fw_request",
        .response_event = "__tornavel_fw_response",
    };
}

fw::app_context build_app_context(fw::embedded_assets assets) {
    fw::app_config config;
    config.product_name = std::string(app_identity.product_name);
    config.identifier = std::string(app_identity.identifier);
    config.security = fw::security_config{
        .csp = content_security_policy(),
        .headers = {},
        .disable_csp_modification = false,
    };
    config.with_global_page_api = true;
    // The updater's settings go into the plug-in map as one JSON object under the key "updater".
    config.plugins.emplace("updater", updater_plugin_config(updater_settings()));

    // Recorded for the shell's own tools and tests; the framework acts on none of it.
    fw::carried_settings carried;
    carried.schema = std::nullopt;
    carried.main_binary_name = std::nullopt;
    carried.version = std::string(app_identity.version);
    carried.security = fw::carried_security{
        .dev_csp = std::nullopt,
        .capabilities = {},
        .asset_protocol = {.enabled = false, .allowed_paths = {}},
        .isolation_dir = std::nullopt,
        .freeze_prototype = false,
    };
    carried.windows = {};
    carried.tray_icon = std::nullopt;
    carried.macos_private_api = true;
    carried.gtk_app_id_from_identifier = false;
    carried.directory_overrides = {};

    carried.build = fw::carried_build{
        .frontend_dist = "../overlay",
        .dev_url = std::nullopt,
        .runner = std::nullopt,
        .before_dev_command = std::nullopt,
        .before_build_command = std::nullopt,
        .before_bundle_command = std::nullopt,
        .features = std::nullopt,
        .additional_watch_folders = {},
    };

    carried.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    carried.authors = std::string(app_identity.authors);
    carried.description = std::string(app_identity.description);
    carried.app_icon = std::nullopt;
    carried.tray_icon_image = std::nullopt;

    // The version is parsed here, during context building, so a malformed version string throws
    // out of build_app_context before the app runs.
    fw::package_info package{
        .name = std::string(app_identity.product_name),
        .version = parse_version(app_identity.version),
        .package_name = std::string(app_identity.package_name),
    };

    auto access_checker = make_access_checker(build_ipc_policy());

    fw::app_context context;
    context.config = std::move(config);
    context.package = std::move(package);
    context.default_window_icon = default_window_icon();
    context.access_checker = std::move(access_checker);
    context.assets = std::move(assets);
    // This must come before page_scripts, because each script is generated from context.wire and
    // so uses the same names as the bridge.
    context.wire = shell_wire_names();
    context.page_scripts = {fw::page_scripts::core(context.wire), fw::page_scripts::dialog(context.wire),
                            fw::page_scripts::opener(context.wire), fw::page_scripts::updater(context.wire)};
    context.carried = std::move(carried);
    // TORNAVEL_DEVELOPMENT_OUTPUT_DIR is a compile-time string. When it is empty,
    // development_output_dir keeps its default.
    if (constexpr std::string_view output_dir = TORNAVEL_DEVELOPMENT_OUTPUT_DIR; !output_dir.empty())
        context.development_output_dir = std::filesystem::path(output_dir);
    return context;
}

}  // namespace tornavel
