#pragma once

#include <string_view>

namespace tornavel {

// Where releases come from, fixed when the shell is built (CMake: TORNAVEL_DOWNLOADS_HOST,
// TORNAVEL_UPDATER_PUBKEY; the values land in the generated release_settings.cpp).
struct ReleaseSettings {
    // Host name of the vendor's download server: release manifests, packages, the downloads page.
    std::string_view downloads_host;
    // Base64 of the whole minisign public key file that signs update packages.
    std::string_view updater_pubkey;
};

extern const ReleaseSettings release_settings;

}  // namespace tornavel
