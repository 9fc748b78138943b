#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fw/error.hpp"
#include "fw/minisign.hpp"
#include "fw/semver.hpp"
#include "fw/url.hpp"

namespace fw::updater_detail {

struct release_package {
    url download_url;
    std::string signature_base64;  // of the ".minisig" file, as the manifest gives it
    minisign::signature signature;
};

struct manifest {
    semver version;
    std::string version_text;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<release_package> package;  // of the platform asked for; nothing when it has none
};

// Reads a release manifest (see fw/updater.hpp for its form). Errors read
// "the manifest could not be read: ...".
result<manifest> parse_manifest(std::string_view body, std::string_view platform);

// "2025-01-31T12:00:00Z", "2025-01-31t12:00:00.5+02:00": an RFC 3339 date-time.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace fw::updater_detail
