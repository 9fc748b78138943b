/*
 * Fills the updater settings from the release settings and converts them into the plug-in's JSON
 * object.
 */
#include "config/updater_settings.hpp"

#include "config/release_settings.hpp"

namespace tornavel {

UpdaterSettings updater_settings() {
    return UpdaterSettings{
        .endpoints = {"https://" + std::string(release_settings.downloads_host) +
                      "/updates/{{target}}-{{arch}}/latest-zarn.json"},
        .pubkey = std::string(release_settings.updater_pubkey),
        .windows_install_mode = "passive",
    };
}

fw::json updater_plugin_config(const UpdaterSettings& settings) {
    fw::json config = fw::json::object();
    config["endpoints"] = settings.endpoints;
    config["pubkey"] = settings.pubkey;
    // The install mode is nested, giving {"windows": {"installMode": "passive"}} for the build's
    // settings.
    config["windows"] = {{"installMode", settings.windows_install_mode}};
    return config;
}

}  // namespace tornavel
