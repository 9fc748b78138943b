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
#include <utility>
#include <vector>

#include "fw/json.hpp"
#include "fw/semver.hpp"
#include "fw/wire_names.hpp"

namespace fw {

namespace acl {
// Made by the IPC component from the application's policy (see acl.hpp).
class checker;
}

// How pages served through the application's own scheme are secured.
struct security_config {
    std::string csp;  // one policy text, empty for none
    // Extra response headers of served pages, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    // When false the framework adds the hashes of a served page's inline scripts to its policy.
    bool disable_csp_modification = false;
};

struct app_config {
    std::string product_name;
    std::string identifier;
    security_config security;
    // Whether every page that a web view loads gets the global page API object (page_scripts).
    bool with_global_page_api = false;
    std::map<std::string, json> plugins;  // plug-in name -> its configuration
};

struct package_info {
    std::string name;
    semver version;
    std::string package_name;
};

// Pages served through the application's own URL scheme.
struct embedded_assets {
    // Served path ("/index.html") -> the file compressed with Brotli; decompressed when served.
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Served path -> CSP hash-sources ("'sha256-…'") of the page's inline scripts, for "script-src".
    std::map<std::string, std::vector<std::string>> script_hashes;
    // Hash-sources added to every served page.
    std::vector<std::string> global_script_hashes;
};

// Straight-alpha RGBA, rows top to bottom.
struct icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The settings below are the application's record of its own configuration, for its tools and
// tests: the framework carries them in the context and acts on none of them.
struct carried_window {
    std::string label;
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
};

struct carried_tray_icon {
    std::filesystem::path icon_path;
    bool icon_as_template = false;
    std::optional<std::string> tooltip;
};

struct carried_asset_protocol {
    bool enabled = false;
    std::vector<std::string> allowed_paths;  // glob patterns
};

struct carried_security {
    std::optional<std::string> dev_csp;
    std::vector<std::string> capabilities;  // the access checker alone decides what a page may call
    carried_asset_protocol asset_protocol;
    std::optional<std::filesystem::path> isolation_dir;
    bool freeze_prototype = false;
};

struct carried_build {
    std::optional<std::string> frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> runner;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    std::vector<std::string> additional_watch_folders;
};

struct carried_bundle {
    std::vector<std::string> icons;  // in order, relative to the application's source folder
    std::vector<std::string> targets;  // empty: every package format
    std::map<std::string, std::string> resources;  // source -> place in the resource directory
    std::map<std::string, std::string> files;      // source -> place in the package
};

struct carried_settings {
    std::optional<std::string> schema;
    std::optional<std::string> main_binary_name;
    std::string version;  // the configured text; the framework goes by package_info::version
    carried_security security;
    std::vector<carried_window> windows;  // the application opens its windows itself
    std::optional<carried_tray_icon> tray_icon;
    bool macos_private_api = false;
    bool gtk_app_id_from_identifier = false;
    std::map<std::string, std::filesystem::path> directory_overrides;  // folder name -> folder
    carried_build build;
    carried_bundle bundle;
    std::string authors;
    std::string description;
    std::optional<icon> app_icon;
    std::optional<icon> tray_icon_image;
};

struct app_context {
    app_config config;
    package_info package;
    std::optional<icon> default_window_icon;
    // What the IPC bridge asks before it runs a page's command; without one every command is refused.
    std::shared_ptr<const acl::checker> access_checker;
    embedded_assets assets;
    // Run in every page before its own scripts, in order, when config.with_global_page_api is set.
    std::vector<std::string> page_scripts;
    wire_names wire;
    // Set in development builds only: the build's output folder (see path_resolver).
    std::optional<std::filesystem::path> development_output_dir;
    // Recorded by the application; never read by the framework.
    carried_settings carried;
};

}  // namespace fw
