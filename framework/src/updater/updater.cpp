/*
 * Builds an updater from a JSON configuration plus builder setters, then finds, downloads and
 * installs signed releases. build() validates the key, the endpoints and the product name, and
 * freezes everything into one shared settings object that the updater and every update it finds
 * keep alive. check() tries endpoints in order and stops at the first one that yields a manifest.
 * update::download() first confirms the executable can be replaced and that the signed trusted
 * comment names this release, and only then downloads and verifies the bytes. install() accepts
 * only a signed_package produced for the same signature, so download() must come before install().
 */
#include "fw/updater.hpp"

#include <chrono>

#include "core/running_executable.hpp"
#include "updater/endpoint_template.hpp"
#include "updater/http_get.hpp"
#include "updater/manifest.hpp"
#include "updater/replace_executable.hpp"
#include "updater/settings.hpp"

namespace fw {
namespace {

// A manifest is a few hundred bytes; anything this large is not one.
constexpr std::size_t manifest_max_bytes = 1024 * 1024;
// The whole manifest request, not just a gap between bytes, must finish within this time.
constexpr std::chrono::seconds manifest_timeout{60};
// The package is one self-contained executable: a few tens of MiB. Far more is not a package, and a
// download that has not ended by the deadline would otherwise hold the update back for the launch.
constexpr std::size_t package_max_bytes = 256 * 1024 * 1024;
constexpr std::chrono::seconds package_timeout{15 * 60};

// The scheme is compared exactly as the url type reports it; every endpoint passes this test, both
// when it is configured and again after its placeholders are filled.
result<void> require_https(const url& endpoint) {
    if (endpoint.scheme() != "https") return fail("endpoint " + endpoint.href() + " does not use https");
    return {};
}

// A missing "endpoints" member gives an empty list, which build() then rejects; a single bad entry
// fails the whole list rather than being skipped.
result<std::vector<url>> configured_endpoints(const json& config) {
    const auto member = config.find("endpoints");
    if (member == config.end()) return std::vector<url>{};
    if (!member->is_array()) return fail("the updater's \"endpoints\" is not a list");
    std::vector<url> endpoints;
    for (const json& entry : *member) {
        if (!entry.is_string()) return fail("the updater's \"endpoints\" holds something other than a text");
        auto parsed = url::parse(entry.get<std::string>());
        if (!parsed) return fail("endpoint " + entry.get<std::string>() + " is not a URL: " + parsed.error().message);
        if (auto https = require_https(*parsed); !https) return std::unexpected(https.error());
        endpoints.push_back(std::move(*parsed));
    }
    return endpoints;
}

// The key must be a non-empty string; an absent, non-string or empty member all give the same "no
// public key" failure.
result<minisign::public_key> configured_public_key(const json& config) {
    const auto member = config.find("pubkey");
    if (member == config.end() || !member->is_string() || member->get_ref<const std::string&>().empty())
        return fail("the updater has no public key");
    auto key = minisign::parse_public_key_base64(member->get_ref<const std::string&>());
    if (!key) return fail("the updater's public key is not valid: " + key.error().message);
    return key;
}

// Splits on single spaces and keeps empty words: "a  b" gives {"a", "", "b"}, and an empty text
// gives one empty word. A comment with doubled or trailing spaces therefore never has exactly
// three words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) return words;
        start = space + 1;
    }
}

// The trusted comment names the release the key holder signed; the manifest only points at it.
result<void> check_signed_release(const updater_detail::settings& settings, const minisign::signature& signature,
                                  const std::string& offered_version) {
    // The comment is authenticated before any of its words are trusted.
    if (auto verified = minisign::verify_comment(settings.public_key, signature); !verified)
        return fail(error_kind::signature, "signature verification failed: " + verified.error().message);
    const std::string& comment = signature.trusted_comment;
    const auto words = words_of(comment);
    // With product "app", target "linux" and arch "x86_64", only a comment such as "app 1.3.0
    // linux-x86_64" passes the word count and these three checks.
    if (words.size() != 3 || words[0] != settings.product)
        return fail(error_kind::signature,
                "the package is signed as \"" + comment + "\", not as a release of " + settings.product);
    if (words[2] != settings.platform())
        return fail(error_kind::signature,
                "the signed release is for " + std::string(words[2]) + ", not for " + settings.platform());
    // Plain text comparison: "1.3.0" and "v1.3.0" differ here even if both would parse to the same
    // version.
    if (words[1] != offered_version)
        return fail(error_kind::signature,
                "the signed release is " + std::string(words[1]) + ", the manifest offers " + offered_version);
    // The signed version must parse and be strictly newer; an equal version fails, so a signed
    // older or current release cannot be reinstalled.
    const auto signed_version = semver::parse(words[1]);
    if (!signed_version || compare_precedence(*signed_version, settings.current_version) <= 0)
        return fail(error_kind::signature, "the signed release " + std::string(words[1]) + " is not newer than " +
                    settings.current_version.to_string());
    return {};
}

}  // namespace

// ---- updater_builder ----

updater_builder::updater_builder(json config, semver current_version, std::string target, std::string arch)
    : m_config(std::move(config)),
      m_current_version(std::move(current_version)),
      m_target(std::move(target)),
      m_arch(std::move(arch)) {}

// Returns a changed copy and leaves this builder as it was; one non-https URL fails the whole
// list.
result<updater_builder> updater_builder::endpoints(std::vector<url> list) const {
    for (const url& endpoint : list)
        if (auto https = require_https(endpoint); !https) return std::unexpected(https.error());
    updater_builder changed = *this;
    changed.m_endpoints = std::move(list);
    return changed;
}

updater_builder& updater_builder::root_certificate(std::filesystem::path pem_file) {
    m_root_certificate = std::move(pem_file);
    return *this;
}

updater_builder& updater_builder::install_target(std::filesystem::path executable) {
    m_install_target = std::move(executable);
    return *this;
}

updater_builder& updater_builder::elevation_program(std::filesystem::path program) {
    m_elevation_program = std::move(program);
    return *this;
}

updater_builder& updater_builder::product(std::string name) {
    m_product = std::move(name);
    return *this;
}

updater_builder& updater_builder::package_deadline(std::chrono::seconds deadline) {
    m_package_deadline = deadline;
    return *this;
}

updater_builder& updater_builder::package_size_limit(std::size_t max_bytes) {
    m_package_max_bytes = max_bytes;
    return *this;
}

// Checks run in order: configuration shape, key, endpoints (setter list first, else the
// configuration), then product, so the first problem found is the one reported.
result<updater> updater_builder::build() const {
    if (!m_config.is_object()) return fail("the updater configuration is not a JSON object");
    auto key = configured_public_key(m_config);
    if (!key) return std::unexpected(key.error());

    std::vector<url> endpoints;
    if (m_endpoints) {
        // A list given through endpoints() replaces the configured one entirely and was already
        // checked for https there.
        endpoints = *m_endpoints;
    } else {
        auto configured = configured_endpoints(m_config);
        if (!configured) return std::unexpected(configured.error());
        endpoints = std::move(*configured);
    }
    if (endpoints.empty()) return fail("the updater has no endpoints");
    // A product containing a space could never equal words[0] of a trusted comment, since
    // words_of() splits on spaces, so it is refused here.
    if (m_product.empty() || m_product.find(' ') != std::string::npos)
        return fail("the updater has no product name to check signatures against");

    auto settings = std::make_shared<updater_detail::settings>();
    settings->public_key = *key;
    settings->current_version = m_current_version;
    settings->target = m_target;
    settings->arch = m_arch;
    settings->root_certificate = m_root_certificate;
    // running_executable() can give an empty path; that empty path is what settings.install_target
    // holds then.
    settings->install_target = m_install_target ? *m_install_target : detail::running_executable();
    settings->elevation_program = m_elevation_program;
    settings->product = m_product;
    // Values left unset by package_deadline() and package_size_limit() fall back to 15 minutes and
    // 256 MiB.
    settings->package_deadline = m_package_deadline.value_or(package_timeout);
    settings->package_max_bytes = m_package_max_bytes.value_or(package_max_bytes);

    updater built;
    built.m_settings = std::move(settings);
    built.m_endpoints = std::move(endpoints);
    return built;
}

// Chosen at compile time; a build for any other target stops at #error.
std::string_view updater_builder::current_target() {
#if defined(__linux__)
    return "linux";
#else
#error "the updater knows only Linux"
#endif
}

std::string_view updater_builder::current_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "unknown architecture"
#endif
}

// ---- updater ----

result<std::optional<update>> updater::check() const {
    // The same text fills the "current_version" placeholder and is copied into every update found.
    const std::string current = m_settings->current_version.to_string();
    const std::vector<std::pair<std::string_view, std::string_view>> values = {
        {"target", m_settings->target}, {"arch", m_settings->arch}, {"current_version", current}};

    // Only the failure of the last endpoint tried is reported; build() refuses an empty list, so
    // the loop runs at least once.
    error last_failure;
    for (const url& endpoint : m_endpoints) {
        // The filled text is parsed and checked for https again, because the substituted values
        // become part of the URL.
        const std::string filled = updater_detail::fill_placeholders(endpoint.href(), values);
        auto address = url::parse(filled);
        if (!address) {
            last_failure = error{"endpoint " + filled + " is not a URL: " + address.error().message};
            continue;
        }
        if (auto https = require_https(*address); !https) {
            last_failure = https.error();
            continue;
        }

        auto response = updater_detail::http_get(
            {address->href(), m_settings->root_certificate, manifest_max_bytes, manifest_timeout});
        if (!response) {
            last_failure = response.error();
            continue;
        }
        // Any status other than 200, redirects included, counts as a failed endpoint and moves on
        // to the next one.
        if (response->status != 200) {
            last_failure = error{"HTTP " + std::to_string(response->status) + " from " + address->href()};
            continue;
        }
        const std::string_view body(reinterpret_cast<const char*>(response->body.data()), response->body.size());
        auto manifest = updater_detail::parse_manifest(body, m_settings->platform());
        if (!manifest) {
            last_failure = manifest.error();
            continue;
        }

        // A valid manifest that is not newer ends the search with "no update"; later endpoints are
        // not asked.
        if (compare_precedence(manifest->version, m_settings->current_version) <= 0)
            return std::optional<update>{};
        // A newer manifest without a package for this platform is a hard failure, also without
        // trying other endpoints.
        if (!manifest->package) return fail("no release for " + m_settings->platform());

        update found;
        found.m_settings = m_settings;
        found.m_version = std::move(manifest->version_text);
        found.m_current_version = current;
        found.m_notes = std::move(manifest->notes);
        found.m_pub_date = std::move(manifest->pub_date);
        found.m_download_url = std::move(manifest->package->download_url);
        found.m_signature_base64 = std::move(manifest->package->signature_base64);
        found.m_signature = std::move(manifest->package->signature);
        return std::optional<update>(std::move(found));
    }
    return std::unexpected(std::move(last_failure));
}

// ---- update ----

result<signed_package> update::download(const chunk_callback& on_chunk, const finish_callback& on_finish) const {
    // Checked before any download, so a release that could not be installed is never fetched.
    if (auto installable = updater_detail::check_replaceable(m_settings->install_target, m_settings->elevation_program);
        !installable)
        return std::unexpected(installable.error());
    if (auto bound = check_signed_release(*m_settings, m_signature, m_version); !bound)
        return std::unexpected(bound.error());

    // on_chunk goes straight to http_get, and the size limit and deadline come from settings.
    auto response = updater_detail::http_get({m_download_url.href(), m_settings->root_certificate,
                                              m_settings->package_max_bytes, m_settings->package_deadline},
                                             on_chunk);
    if (!response) return std::unexpected(response.error());
    // on_finish runs once the body is complete, before the signature check, so it can fire for
    // bytes that are rejected next.
    if (on_finish) on_finish();
    if (auto verified = minisign::verify_message(m_settings->public_key, m_signature, response->body); !verified)
        return fail(error_kind::signature, "signature verification failed: " + verified.error().message);
    // The package carries the signature it was verified against, which install() compares.
    return signed_package(std::move(response->body), m_signature.message_signature);
}

result<void> update::install(const signed_package& package) const {
    // The bytes were verified against this signature and cannot have changed since.
    if (package.m_signed_by != m_signature.message_signature)
        return fail("the package was not downloaded for this update");
    // Replaces the executable at install_target, using the elevation program when the folder is
    // not writable.
    return updater_detail::replace_executable(m_settings->install_target, package.bytes(),
                                              m_settings->elevation_program);
}

}  // namespace fw
