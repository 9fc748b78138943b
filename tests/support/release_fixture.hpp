#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/json.hpp"
#include "fw/updater.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace updater_test {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

std::string base64(std::string_view data);
std::string read_text(const fs::path& path);
void write_file(const fs::path& path, std::string_view data);
void write_file(const fs::path& path, const bytes& data);
bytes read_bytes(const fs::path& path);
bytes random_bytes(std::size_t count, std::uint32_t seed);

// Runs a program to its end; throws with its error output when it does not exit with 0.
void run(const std::string& program, std::vector<std::string> args);

struct sign_options {
    bool legacy = false;                         // "Ed" instead of the prehashed "ED"
    std::optional<std::string> trusted_comment;  // minisign's default when not set
};

// The product that the test updaters check trusted comments against.
inline constexpr const char* test_product = "fw-test-app";
// The trusted comment of a release as it is signed: "<product> <version> <platform>".
std::string release_comment(const std::string& version, const std::string& platform = "linux-x86_64");

// A minisign key pair made by minisign itself, without a password.
class signing_key {
public:
    signing_key();

    const fs::path& public_key_file() const { return m_public_key; }
    std::string public_key_text() const { return read_text(m_public_key); }
    // The configuration form: base64 of the whole public key file.
    std::string public_key_base64() const { return base64(public_key_text()); }
    // The ".minisig" text for `file`, made by `minisign -S`.
    std::string sign(const fs::path& file, const sign_options& options = {}) const;

private:
    test_support::temp_dir m_dir;
    fs::path m_public_key;
    fs::path m_secret_key;
};

// One key for the whole run: minisign is quick, but there is no need to make a key per test.
const signing_key& release_key();

// An HTTPS server on 127.0.0.1 with a certificate from a throw-away CA; one for the whole run.
class release_server {
public:
    static release_server& shared();

    const fs::path& ca_file() const { return m_ca_file; }
    // "https://127.0.0.1:<port>"
    std::string origin() const;
    std::uint16_t port() const { return m_port; }
    // Files put here are served at origin() + "/" + their relative path.
    const fs::path& root() const { return m_root; }
    // The request targets (path and query) the server has received so far, in order.
    std::vector<std::string> requests() const;

private:
    release_server();

    test_support::temp_dir m_dir;
    fs::path m_root;
    fs::path m_ca_file;
    fs::path m_log;
    std::unique_ptr<test_support::child_process> m_process;
    std::uint16_t m_port = 0;
};

struct release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Where the manifest says the package is: a path on the server ("/stream/..." for no Content-Length),
    // or a whole URL.
    std::string package_location;
    std::string signature_base64;
};

fw::json manifest_json(const release& r, const std::string& platform = "linux-x86_64");

// Puts `package` at /<name>.bin and a manifest for it at /<name>.json, signed with `key`; the
// trusted comment is release_comment(version) unless `options` gives one.
struct published {
    std::string manifest_url;
    fs::path package_file;
    bytes package;
};
published publish(const std::string& name, const std::string& version, const bytes& package,
                  const signing_key& key = release_key(), const sign_options& options = {});
// Puts `manifest` at /<name>.json and gives its URL.
std::string publish_manifest(const std::string& name, const fw::json& manifest);

// The application's "updater" section for `key` and these endpoint texts.
fw::json updater_config(const std::vector<std::string>& endpoints, const signing_key& key = release_key());

// A builder for the shared server's endpoints, trusting its CA, with the running version `current`
// and the product test_product.
fw::updater_builder builder_for(const std::vector<std::string>& endpoints, const std::string& current = "0.5.4",
                                const signing_key& key = release_key());

// Checks and expects an update; fails the test (and throws) when there is none.
fw::update expect_update(const fw::updater& updater);

}  // namespace updater_test
