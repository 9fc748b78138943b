// The application context: everything fixed at build time that the framework needs to build the app.
// Built on any thread, then moved into app_builder::run(); read-only afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/json.hpp"
#include "fw/semver.hpp"

namespace fw {

struct security_config {
    std::string csp;  // one policy text, empty for none
};

struct app_config {
    std::string product_name;
    std::string version;
    std::string identifier;
    security_config security;
    std::map<std::string, json> plugins;  // plug-in name -> its configuration
};

struct package_info {
    std::string name;
    semver version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Straight-alpha RGBA, rows top to bottom.
struct icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct app_context {
    app_config config;
    package_info package;
    std::optional<icon> default_window_icon;
    std::vector<std::string> page_scripts;
    // Set in development builds only: the build's output folder (see path_resolver).
    std::optional<std::filesystem::path> development_output_dir;
};

}  // namespace fw
