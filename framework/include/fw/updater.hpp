// The updater plug-in: finds a newer release in a manifest, downloads its signed package and installs it.
// Any thread; check(), download() and install() block, so call them off the main thread.
#pragma once

#include <chrono>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/app.hpp"
#include "fw/error.hpp"
#include "fw/json.hpp"
#include "fw/minisign.hpp"
#include "fw/package_bytes.hpp"
#include "fw/semver.hpp"
#include "fw/url.hpp"

// Configuration (the application's "updater" section):
//   {"endpoints": ["https://host/updates/{{target}}-{{arch}}/latest.json"],
//    "pubkey": "<base64 of a whole minisign public key file>",
//    "windows": {"installMode": "passive"}}
// "windows" concerns the Windows installer only and is ignored here.
//
// Endpoints are https URL templates. {{target}}, {{arch}} and {{current_version}} are filled in
// when checking, both as written and percent-encoded (%7B%7Btarget%7D%7D, as URL parsing leaves them).
//
// Release manifest, served as JSON by an endpoint:
//   {"version": "1.2.3",                   strict semantic version: no leading "v"
//    "notes": "...",                       optional
//    "pub_date": "2025-01-31T12:00:00Z",   optional, RFC 3339
//    "platforms": {"linux-x86_64": {"url": "https://.../app.AppImage",
//                                   "signature": "<base64 of the whole .minisig file>"}}}
// The platform key is "<target>-<arch>". A version newer than the running one (by semantic-version
// precedence) is an update; the platform entry is only required then.
//
// The manifest itself is not signed, so the signature binds the release: its trusted comment must be
// exactly "<product> <version> <target>-<arch>" (minisign -t), with the product set on the builder,
// the manifest's version text and this platform's key, and the global signature must hold for it.
// A package whose signed version is another one, or not newer than the running one, is refused
// before any of its bytes is requested: an old release cannot be replayed under a new version.
//
// Transport: libsoup (which the web view loads anyway) over https only, certificates always verified
// through GIO's TLS database, redirects followed to https only, no compression asked for (so
// Content-Length is the package's size); 30 s to connect or between two pieces of a response, and a
// transfer that stays below 100 bytes/s for 60 s is given up; a manifest must come within 60 s and 1 MiB, a
// package within 15 minutes and 256 MiB (package_deadline(), package_size_limit()). A package that
// announces more than the limit is refused before its body is read, and one that sends more than it
// announced, or more than the limit, as soon as those bytes arrive.
// Trusted roots: the PEM file given to root_certificate(); else the file that the SSL_CERT_FILE
// environment variable names, when set and not empty (read at every request); else GIO's default.
//
// Install (Linux): the package is a single self-contained executable that replaces the install target
// (the running executable unless install_target() says otherwise). The bytes are written to a new file
// in the target's folder, flushed to disk, made mode 0755 and renamed over the target, so the target is
// always either the old or the new file. When the folder is not writable the same steps run as root
// through pkexec (a password prompt): a fixed script whose paths are passed as separate arguments.
// Only bytes whose signature verifies are written, and nothing downloaded is run. Before a package is
// requested, download() makes sure the install can happen at all (the folder is writable or the
// elevation program is there), so that no download is wasted on an install that must fail.
namespace fw {

namespace updater_detail {
struct settings;
}

class updater;
class update;

// A package whose signature verified; only update::download() makes one, and its bytes never change.
class signed_package {
public:
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

private:
    friend class update;
    signed_package(package_bytes bytes, const std::array<std::uint8_t, 64>& signed_by)
        : m_bytes(std::move(bytes)), m_signed_by(signed_by) {}

    package_bytes m_bytes;
    std::array<std::uint8_t, 64> m_signed_by;  // the signature it verified against
};

// The release a check found.
class update {
public:
    using chunk_callback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
    using finish_callback = std::function<void()>;

    const std::string& version() const { return m_version; }
    const std::string& current_version() const { return m_current_version; }
    const std::optional<std::string>& notes() const { return m_notes; }
    const std::optional<std::string>& pub_date() const { return m_pub_date; }
    const url& download_url() const { return m_download_url; }
    // The package's signature as the manifest gives it: base64 of the ".minisig" file.
    const std::string& signature() const { return m_signature_base64; }

    // Fetches the package. First, without a request, fails when the install could not happen or when
    // the signed release is not this one. `on_chunk` runs on the calling thread for every piece as it
    // arrives, with the total from the response's Content-Length (nothing when absent or not a decimal
    // number); `on_finish` runs once the whole body is in. The bytes come back only when their
    // signature verifies. Either callback may be empty; an exception thrown by `on_chunk` ends the
    // download and leaves this call.
    result<signed_package> download(const chunk_callback& on_chunk, const finish_callback& on_finish) const;

    // Replaces the install target with `package`, which must come from this update's download().
    result<void> install(const signed_package& package) const;

private:
    friend class updater;
    update() = default;

    std::shared_ptr<const updater_detail::settings> m_settings;
    std::string m_version;
    std::string m_current_version;
    std::optional<std::string> m_notes;
    std::optional<std::string> m_pub_date;
    url m_download_url;
    std::string m_signature_base64;
    minisign::signature m_signature;
};

class updater {
public:
    // Asks the endpoints in order; the first one that answers 200 with a readable manifest decides.
    // Nothing when the release is not newer than the running version; an error when no endpoint
    // gave a manifest (the last endpoint's failure), or when the deciding manifest lacks this platform.
    result<std::optional<update>> check() const;

    const std::vector<url>& endpoints() const { return m_endpoints; }

private:
    friend class updater_builder;
    updater() = default;

    std::shared_ptr<const updater_detail::settings> m_settings;
    std::vector<url> m_endpoints;
};

class updater_builder {
public:
    // `config` is the "updater" section; `target` and `arch` name the platform in endpoints and manifests.
    updater_builder(json config, semver current_version, std::string target = std::string(current_target()),
                    std::string arch = std::string(current_arch()));

    // Replaces the configured endpoints; refuses a list in which an endpoint does not use https.
    result<updater_builder> endpoints(std::vector<url> list) const;

    // Trust the certificates in this PEM file in place of the system's roots.
    updater_builder& root_certificate(std::filesystem::path pem_file);
    // The executable that install() replaces; by default the running executable, as the system names
    // it when build() runs.
    updater_builder& install_target(std::filesystem::path executable);
    // The program that runs the install as root when the target's folder is not writable.
    updater_builder& elevation_program(std::filesystem::path program);
    // The name that trusted comments must start with (the plug-in gives the package name).
    updater_builder& product(std::string name);
    // Bounds of a package download: the whole of it, and its size.
    updater_builder& package_deadline(std::chrono::seconds deadline);
    updater_builder& package_size_limit(std::size_t max_bytes);

    // Fails when the public key is missing or unreadable, when there is no endpoint or no product.
    result<updater> build() const;

    // "linux" on Linux.
    static std::string_view current_target();
    // The build machine's architecture: "x86_64", "aarch64", "i686", "armv7", "riscv64".
    static std::string_view current_arch();

private:
    json m_config;
    semver m_current_version;
    std::string m_target;
    std::string m_arch;
    std::optional<std::vector<url>> m_endpoints;
    std::optional<std::filesystem::path> m_root_certificate;
    std::optional<std::filesystem::path> m_install_target;
    std::filesystem::path m_elevation_program = "/usr/bin/pkexec";
    std::string m_product;
    std::optional<std::chrono::seconds> m_package_deadline;
    std::optional<std::size_t> m_package_max_bytes;
};

// The updater as an application plug-in, "updater". It keeps nothing: every builder is made afresh
// from the application's "updater" section (null when it has none), its package version and, as the
// product of the trusted comments, its package name.
class updater_plugin final : public plugin {
public:
    std::string_view name() const override { return "updater"; }
    result<void> setup(const app_handle& app, const json& config) override;

    updater_builder builder(const app_handle& app) const;
};

}  // namespace fw
