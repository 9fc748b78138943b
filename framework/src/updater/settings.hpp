#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "fw/minisign.hpp"
#include "fw/semver.hpp"

namespace fw::updater_detail {

// What an updater and the updates it finds share; fixed when the updater is built.
struct settings {
    minisign::public_key public_key;
    semver current_version;
    std::string target;
    std::string arch;
    // The first word of every trusted comment: "<product> <version> <target>-<arch>".
    std::string product;
    std::chrono::seconds package_deadline{};
    std::size_t package_max_bytes = 0;
    std::optional<std::filesystem::path> root_certificate;
    std::filesystem::path install_target;  // empty when the running executable could not be found
    std::filesystem::path elevation_program;

    std::string platform() const { return target + "-" + arch; }
};

}  // namespace fw::updater_detail
