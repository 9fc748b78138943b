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

namespace fw {

namespace acl {
// Made by the IPC component from the application's policy (see acl.hpp).
class checker;
}

// The scheme that serves local files to pages.
struct asset_protocol_config {
    bool enabled = false;
    std::vector<std::string> allowed_paths;  // glob patterns
};

struct security_config {
    std::string csp;  // one policy text, empty for none
    std::optional<std::string> dev_csp;
    // Extra response headers of served pages, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    // Capability names granted through the configuration; the access checker is what decides.
    std::vector<std::string> capabilities;
    // When false the framework adds the hashes of a served page's inline scripts to its policy.
    bool disable_csp_modification = false;
    asset_protocol_config asset_protocol;
    // An isolation page between pages and the IPC bridge; none means pages call the bridge directly.
    std::optional<std::filesystem::path> isolation_dir;
    bool freeze_prototype = false;
};

// A window that the framework opens by itself at start-up.
struct window_config {
    std::string label;
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
};

struct tray_icon_config {
    std::filesystem::path icon_path;
    bool icon_as_template = false;
    std::optional<std::string> tooltip;
};

struct build_config {
    std::optional<std::string> frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> runner;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    std::vector<std::string> additional_watch_folders;
};

// Packaging settings: carried for tools, never read at run time.
struct bundle_config {
    std::vector<std::string> icons;  // in order, relative to the application's source folder
    std::vector<std::string> targets;  // empty: every package format
    std::map<std::string, std::string> resources;  // source -> place in the resource directory
    std::map<std::string, std::string> files;      // source -> place in the package
};

struct app_config {
    std::optional<std::string> schema;
    std::string product_name;
    std::optional<std::string> main_binary_name;
    std::string version;
    std::string identifier;

    // The application section: security, then the rest.
    security_config security;
    std::vector<window_config> windows;
    std::optional<tray_icon_config> tray_icon;
    bool macos_private_api = false;
    // Whether every page that a web view loads gets the global page API object (page_scripts).
    bool with_global_page_api = false;
    // Whether the GTK application is started with the identifier as its application id.
    bool gtk_app_id_from_identifier = false;
    // Folder name (e.g. "app_data") -> the folder to use instead.
    std::map<std::string, std::filesystem::path> directory_overrides;

    build_config build;
    bundle_config bundle;
    std::map<std::string, json> plugins;  // plug-in name -> its configuration
};

struct package_info {
    std::string name;
    semver version;
    std::string authors;
    std::string description;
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

struct app_context {
    app_config config;
    package_info package;
    std::optional<icon> app_icon;
    std::optional<icon> default_window_icon;
    std::optional<icon> tray_icon;
    // What the IPC bridge asks before it runs a page's command; without one every command is refused.
    std::shared_ptr<const acl::checker> access_checker;
    embedded_assets assets;
    // Run in every page before its own scripts, in order, when config.with_global_page_api is set.
    std::vector<std::string> page_scripts;
    // Set in development builds only: the build's output folder (see path_resolver).
    std::optional<std::filesystem::path> development_output_dir;
};

}  // namespace fw
