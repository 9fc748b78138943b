#pragma once

#include <string>
#include <vector>

#include <fw/json.hpp>

namespace tornavel {

// The updater plug-in's settings as this build fixes them.
struct UpdaterSettings {
    // Release-manifest address templates; the updater fills {{target}} and {{arch}}.
    std::vector<std::string> endpoints;
    // Base64 of the minisign public key file that every downloaded package must verify against.
    std::string pubkey;
    // The Windows installer's mode; no effect on Linux.
    std::string windows_install_mode;
};

// The build's values: one endpoint on the downloads host, the release key, "passive".
UpdaterSettings updater_settings();

// The plug-in configuration's "updater" object: exactly "endpoints", "pubkey" and "windows".
fw::json updater_plugin_config(const UpdaterSettings& settings);

}  // namespace tornavel
