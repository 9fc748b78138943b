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

[[noreturn]] void fail(const std::string& what, const fw::error& why, const std::source_location& where) {
    throw std::runtime_error(what + ": " + why.message + " (" + where.file_name() + ":" + std::to_string(where.line()) +
                             ")");
}

fw::semver parse_version(std::string_view text, std::source_location where = std::source_location::current()) {
    auto parsed = fw::semver::parse(text);
    if (!parsed) fail("cannot parse the package version \"" + std::string(text) + "\"", parsed.error(), where);
    return std::move(*parsed);
}

std::shared_ptr<const fw::acl::checker> make_access_checker(
    IpcPolicy policy, std::source_location where = std::source_location::current()) {
    auto checker = fw::acl::checker::create(std::move(policy));
    if (!checker) fail("cannot make the access checker", checker.error(), where);
    return std::make_shared<const fw::acl::checker>(std::move(*checker));
}

}  // namespace

fw::app_context build_app_context(fw::embedded_assets assets) {
    fw::app_config config;
    config.schema = std::nullopt;
    config.product_name = std::string(app_identity.product_name);
    config.main_binary_name = std::nullopt;
    config.version = std::string(app_identity.version);
    config.identifier = std::string(app_identity.identifier);

    config.security = fw::security_config{
        .csp = content_security_policy(),
        .dev_csp = std::nullopt,
        .headers = {},
        .capabilities = {},
        .disable_csp_modification = false,
        .asset_protocol = {.enabled = false, .allowed_paths = {}},
        .isolation_dir = std::nullopt,
        .freeze_prototype = false,
    };
    config.windows = {};
    config.tray_icon = std::nullopt;
    config.macos_private_api = true;
    config.with_global_page_api = true;
    config.gtk_app_id_from_identifier = false;
    config.directory_overrides = {};

    config.build = fw::build_config{
        .frontend_dist = "../overlay",
        .dev_url = std::nullopt,
        .runner = std::nullopt,
        .before_dev_command = std::nullopt,
        .before_build_command = std::nullopt,
        .before_bundle_command = std::nullopt,
        .features = std::nullopt,
        .additional_watch_folders = {},
    };

    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    config.plugins.emplace("updater", updater_plugin_config(updater_settings()));

    fw::package_info package{
        .name = std::string(app_identity.product_name),
        .version = parse_version(app_identity.version),
        .authors = std::string(app_identity.authors),
        .description = std::string(app_identity.description),
        .package_name = std::string(app_identity.package_name),
    };

    auto access_checker = make_access_checker(build_ipc_policy());

    fw::app_context context;
    context.config = std::move(config);
    context.package = std::move(package);
    context.app_icon = std::nullopt;
    context.default_window_icon = default_window_icon();
    context.tray_icon = std::nullopt;
    context.access_checker = std::move(access_checker);
    context.assets = std::move(assets);
    context.page_scripts = {std::string(fw::page_scripts::core()), std::string(fw::page_scripts::dialog()),
                            std::string(fw::page_scripts::opener()), std::string(fw::page_scripts::updater())};
    if (constexpr std::string_view output_dir = TORNAVEL_DEVELOPMENT_OUTPUT_DIR; !output_dir.empty())
        context.development_output_dir = std::filesystem::path(output_dir);
    return context;
}

}  // namespace tornavel
