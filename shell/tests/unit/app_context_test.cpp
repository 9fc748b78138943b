/*
 * Checks the context that `build_app_context` produces for the shell: its identity, CSP, build and
 * bundle sections, updater plugin settings, package data, window icon, embedded page, page scripts
 * and IPC access policy. The helpers decompress the Brotli-compressed page, compute the CSP
 * hash-source of its inline script, read icon pixels, and serialise a whole context to JSON. That
 * JSON lets `SameContextWhateverTheEnvironment` compare two contexts field by field. The fixture
 * initialises libsodium once per suite, before any hash is computed, and builds a fresh context
 * for each test.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fw/acl.hpp>
#include <fw/minisign.hpp>
#include <fw/page_scripts.hpp>

#include "config/app_context.hpp"
#include "config/app_identity.hpp"
#include "config/ipc_policy.hpp"
#include "config/release_settings.hpp"
#include "config/updater_settings.hpp"
#include "support/scoped_env.hpp"

namespace tornavel {
namespace {

// TORNAVEL_SOURCE_ROOT is a compile definition; the icon, page and key tests compare the context
// against files in the source tree.
const std::filesystem::path shell_source = std::filesystem::path(TORNAVEL_SOURCE_ROOT) / "shell";

// The CSP the shell must carry, checked both as text and as a length of 342 characters.
constexpr std::string_view expected_csp =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:8420 "
    "ws://127.0.0.1:8421 http://127.0.0.1:8420 http://127.0.0.1:8421; font-src 'self'; object-src 'none'; "
    "base-uri 'self'; frame-ancestors 'none'; form-action 'self'";

// Reads in binary mode with a buffer sized by file_size, so the bytes are compared exactly as they
// are stored on disk.
std::string read_source_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(static_cast<std::size_t>(std::filesystem::file_size(path)));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Feeds the whole input at once and drains output in 4096-byte blocks while the decoder asks for
// more room; a 10000-byte page comes out as 4096, 4096 and 1808 bytes, the appended count being
// 4096 minus `available_out`.
std::string brotli_decompress(const std::vector<std::uint8_t>& compressed) {
    std::string out;
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[4096];
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Any result other than success fails the test, e.g. NEEDS_MORE_INPUT, which means the stream
    // is truncated because all input was already given.
    EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
    // Bytes left over after the stream ends would mean more than one stream, or garbage, was
    // embedded.
    EXPECT_EQ(available_in, 0u) << "bytes left after the Brotli stream";
    return out;
}

// The hash-source a browser compares with: SHA-256 of the script's text, base64, quoted.
std::string sha256_hash_source(std::string_view text) {
    // The 32-byte digest in padded standard base64 gives 44 characters; the encoded buffer also
    // holds the terminating NUL that sodium_bin2base64 writes.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

// Matches only bare `<script>` tags, so scripts with attributes such as src are not collected;
// each search resumes at the closing tag just found.
std::vector<std::string> inline_scripts(const std::string& page) {
    std::vector<std::string> scripts;
    for (auto at = page.find("<script>"); at != std::string::npos; at = page.find("<script>", at)) {
        auto body = at + std::string_view("<script>").size();
        auto end = page.find("</script>", body);
        scripts.push_back(page.substr(body, end - body));
        at = end;
    }
    return scripts;
}

struct rgba {
    std::uint8_t r, g, b, a;
};

rgba pixel(const fw::icon& icon, std::uint32_t x, std::uint32_t y) {
    // Row-major with 4 bytes per pixel: in a 32-wide icon, (16,16) starts at (16*32+16)*4 = 2112.
    auto at = (static_cast<std::size_t>(y) * icon.width + x) * 4;
    return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

fw::json to_json(const fw::icon& icon) {
    return {{"width", icon.width}, {"height", icon.height}, {"rgba", icon.rgba}};
}

// Each grant becomes [origin, window pattern count, webview pattern count, scope id or null];
// patterns are counted, not compared.
fw::json serialise(const fw::acl::grant_map& grants) {
    fw::json out = fw::json::object();
    for (const auto& [name, list] : grants)
        for (const auto& g : list)
            out[name].push_back({g.origin.is_local() ? "local" : std::string(g.origin.pattern_text()),
                                 g.window_patterns.size(), g.webview_patterns.size(),
                                 g.scope_id ? fw::json(*g.scope_id) : fw::json()});
    return out;
}

// A five-element array: allowed grants, denied grants, command scopes keyed by id, global scopes,
// and whether app commands are checked.
fw::json serialise(const fw::acl::policy& p) {
    fw::json scopes = fw::json::object();
    for (const auto& [id, scope] : p.command_scopes) scopes[std::to_string(id)] = {scope.allow, scope.deny};
    fw::json global = fw::json::object();
    for (const auto& [name, scope] : p.global_scopes) global[name] = {scope.allow, scope.deny};
    return {serialise(p.allowed), serialise(p.denied), scopes, global, p.check_app_commands};
}

// Everything of a context that can be compared, written out.
fw::json serialise(const fw::app_context& c) {
    const auto& s = c.config.security;
    const auto& r = c.carried;
    const auto& rs = r.security;
    const auto& b = r.build;
    fw::json windows = fw::json::array();
    for (const auto& w : r.windows) windows.push_back({w.label, w.url, w.title, w.width, w.height});
    fw::json overrides = fw::json::object();
    for (const auto& [name, path] : r.directory_overrides) overrides[name] = path.string();
    // Absent optionals become null, and absent build strings become "-", so a missing value still
    // compares unequal to a present one.
    return {
        {"schema", r.schema ? fw::json(*r.schema) : fw::json()},
        {"product_name", c.config.product_name},
        {"main_binary_name", r.main_binary_name ? fw::json(*r.main_binary_name) : fw::json()},
        {"version", r.version},
        {"identifier", c.config.identifier},
        {"security",
         {s.csp, rs.dev_csp ? fw::json(*rs.dev_csp) : fw::json(), s.headers, rs.capabilities, s.disable_csp_modification,
          rs.asset_protocol.enabled, rs.asset_protocol.allowed_paths,
          rs.isolation_dir ? fw::json(rs.isolation_dir->string()) : fw::json(), rs.freeze_prototype}},
        {"windows", windows},
        {"tray_icon", r.tray_icon.has_value()},
        {"flags", {r.macos_private_api, c.config.with_global_page_api, r.gtk_app_id_from_identifier}},
        {"directory_overrides", overrides},
        {"build",
         {b.frontend_dist.value_or("-"), b.dev_url.value_or("-"), b.runner.value_or("-"),
          b.before_dev_command.value_or("-"), b.before_build_command.value_or("-"),
          b.before_bundle_command.value_or("-"), b.features ? fw::json(*b.features) : fw::json(),
          b.additional_watch_folders}},
        {"bundle", {r.bundle.icons, r.bundle.targets, r.bundle.resources, r.bundle.files}},
        {"plugins", c.config.plugins},
        {"package",
         {c.package.name, c.package.version.to_string(), r.authors, r.description, c.package.package_name}},
        {"app_icon", r.app_icon ? to_json(*r.app_icon) : fw::json()},
        {"default_window_icon", c.default_window_icon ? to_json(*c.default_window_icon) : fw::json()},
        {"tray_icon_image", r.tray_icon_image ? to_json(*r.tray_icon_image) : fw::json()},
        {"wire",
         {c.wire.global_object, c.wire.bridge_world, c.wire.message_handler, c.wire.request_event,
          c.wire.response_event}},
        {"assets", {c.assets.files, c.assets.script_hashes, c.assets.global_script_hashes}},
        {"page_scripts", c.page_scripts},
        {"access_checker", c.access_checker ? serialise(c.access_checker->policy()) : fw::json()},
    };
}

class AppContext : public testing::Test {
protected:
    // libsodium has to be initialised before `sha256_hash_source` calls it; a negative result
    // means it failed.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
    // Built anew for each test from the process environment as it is at that moment.
    const fw::app_context context = build_app_context();
};

TEST_F(AppContext, ConfigurationRecordCarriesTheIdentity) {
    const auto& c = context.config;
    const auto& r = context.carried;
    EXPECT_EQ(r.schema, std::nullopt);
    EXPECT_EQ(c.product_name, "Tornavel Zarn");
    EXPECT_EQ(r.main_binary_name, std::nullopt);
    EXPECT_EQ(r.version, "0.5.4");
    EXPECT_EQ(c.identifier, "com.tornavel.zarn");
    EXPECT_EQ(c.product_name, app_identity.product_name);
    EXPECT_EQ(r.version, app_identity.version);
    EXPECT_EQ(c.identifier, app_identity.identifier);
}

TEST_F(AppContext, SecuritySettings) {
    const auto& s = context.config.security;
    const auto& r = context.carried.security;
    EXPECT_EQ(s.csp, expected_csp);
    EXPECT_EQ(s.csp.size(), 342u);
    EXPECT_EQ(r.dev_csp, std::nullopt);
    EXPECT_TRUE(s.headers.empty());
    EXPECT_TRUE(r.capabilities.empty());
    EXPECT_FALSE(s.disable_csp_modification);
    EXPECT_FALSE(r.asset_protocol.enabled);
    EXPECT_TRUE(r.asset_protocol.allowed_paths.empty());
    EXPECT_EQ(r.isolation_dir, std::nullopt);
    EXPECT_FALSE(r.freeze_prototype);
}

TEST_F(AppContext, ApplicationSectionDeclaresNoWindowAndNoTray) {
    const auto& r = context.carried;
    EXPECT_TRUE(r.windows.empty());
    EXPECT_FALSE(r.tray_icon.has_value());
    EXPECT_TRUE(r.macos_private_api);
    EXPECT_TRUE(context.config.with_global_page_api);
    EXPECT_FALSE(r.gtk_app_id_from_identifier);
    EXPECT_TRUE(r.directory_overrides.empty());
}

TEST_F(AppContext, BuildAndPackagingSections) {
    const auto& b = context.carried.build;
    EXPECT_EQ(b.frontend_dist, "../overlay");
    EXPECT_EQ(b.dev_url, std::nullopt);
    EXPECT_EQ(b.runner, std::nullopt);
    EXPECT_EQ(b.before_dev_command, std::nullopt);
    EXPECT_EQ(b.before_build_command, std::nullopt);
    EXPECT_EQ(b.before_bundle_command, std::nullopt);
    EXPECT_EQ(b.features, std::nullopt);
    EXPECT_TRUE(b.additional_watch_folders.empty());

    const std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                         "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(context.carried.bundle.icons, icons);
    for (const auto& icon : icons) EXPECT_TRUE(std::filesystem::is_regular_file(shell_source / icon)) << icon;
    // `frontend_dist` is taken relative to the shell's config directory.
    EXPECT_TRUE(std::filesystem::is_directory(shell_source / "config" / *b.frontend_dist));
    EXPECT_TRUE(context.carried.bundle.resources.empty());
    EXPECT_TRUE(context.carried.bundle.files.empty());
}

TEST_F(AppContext, UpdaterIsTheOnlyPluginSection) {
    const auto& plugins = context.config.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    ASSERT_TRUE(plugins.contains("updater"));
    const auto& updater = plugins.at("updater");

    // The {{target}} and {{arch}} placeholders stay literal in the stored endpoint.
    const std::string endpoint =
        "https://" + std::string(release_settings.downloads_host) + "/updates/{{target}}-{{arch}}/latest-zarn.json";
    const std::string pubkey(release_settings.updater_pubkey);
    EXPECT_EQ(updater.dump(), R"({"endpoints":[")" + endpoint + R"("],"pubkey":")" + pubkey +
                                  R"(","windows":{"installMode":"passive"}})");
    EXPECT_EQ(pubkey.size(), 152u);
    // The key must parse, not merely have the expected length.
    EXPECT_TRUE(fw::minisign::parse_public_key_base64(pubkey).has_value());

    const auto typed = updater_settings();
    EXPECT_EQ(typed.endpoints, std::vector<std::string>{endpoint});
    EXPECT_EQ(typed.pubkey, pubkey);
    EXPECT_EQ(typed.windows_install_mode, "passive");
    // Turning the typed settings back into plugin config must reproduce the same JSON.
    EXPECT_EQ(updater_plugin_config(typed), updater);
}

TEST(ReleaseSettings, DefaultKeyIsTheCommittedReleaseKey) {
    // Holds unless the build was configured with another TORNAVEL_UPDATER_PUBKEY.
    const auto key_file = read_source_file(shell_source / "config" / "release-key.pub");
    auto from_settings = fw::minisign::parse_public_key_base64(release_settings.updater_pubkey);
    auto from_file = fw::minisign::parse_public_key(key_file);
    ASSERT_TRUE(from_settings.has_value());
    ASSERT_TRUE(from_file.has_value());
    // Compares the parsed key id and key bytes, so formatting differences between the file and the
    // setting do not matter.
    EXPECT_EQ(from_settings->id, from_file->id);
    EXPECT_EQ(from_settings->ed25519, from_file->ed25519);
}

TEST_F(AppContext, PackageInformation) {
    const auto& p = context.package;
    EXPECT_EQ(p.name, "Tornavel Zarn");
    // The version has no pre-release or build part.
    EXPECT_EQ(p.version, (fw::semver{0, 5, 4, {}, {}}));
    EXPECT_EQ(p.version.to_string(), "0.5.4");
    EXPECT_EQ(context.carried.authors, "");
    EXPECT_EQ(context.carried.description, "Tornavel desktop overlay shell");
    EXPECT_EQ(p.package_name, "tornavel-overlay");
}

TEST_F(AppContext, DefaultWindowIconIsTheDecodedLogo) {
    EXPECT_FALSE(context.carried.app_icon.has_value());
    EXPECT_FALSE(context.carried.tray_icon_image.has_value());
    ASSERT_TRUE(context.default_window_icon.has_value());
    const auto& icon = *context.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 x 32 pixels x 4 bytes.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}})
        EXPECT_EQ(pixel(icon, x, y).a, 0) << "corner " << x << "," << y;
    EXPECT_EQ(pixel(icon, 16, 16).a, 255);  // the letter's stem
    EXPECT_EQ(pixel(icon, 16, 16).r, 255);
    EXPECT_EQ(pixel(icon, 2, 16).a, 255);   // the square beside it
    EXPECT_LT(pixel(icon, 2, 16).r, 128);
    // Rows run top to bottom: the bar of the "T" is in the upper half only.
    EXPECT_EQ(pixel(icon, 9, 9).r, 255);
    EXPECT_LT(pixel(icon, 9, 22).r, 128);
}

TEST_F(AppContext, EmbeddedPageIsTheOverlayFileWithItsScriptHash) {
    const auto& assets = context.assets;
    ASSERT_EQ(assets.files.size(), 1u);
    ASSERT_TRUE(assets.files.contains("/index.html"));
    const auto source = read_source_file(shell_source / "overlay" / "index.html");
    const auto& compressed = assets.files.at("/index.html");
    // The embedded copy must actually be compressed and must decompress to the source byte for
    // byte.
    EXPECT_LT(compressed.size(), source.size());
    EXPECT_EQ(brotli_decompress(compressed), source);

    const auto scripts = inline_scripts(source);
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_TRUE(assets.script_hashes.contains("/index.html"));
    // Exactly one hash is recorded: the one for the page's single inline script.
    EXPECT_EQ(assets.script_hashes.at("/index.html"), std::vector<std::string>{sha256_hash_source(scripts[0])});
    EXPECT_EQ(assets.script_hashes.size(), 1u);
    EXPECT_TRUE(assets.global_script_hashes.empty());
}

TEST(BuildAppContext, TakesOverTheAssetsItIsGiven) {
    fw::embedded_assets assets;
    assets.files["/other.html"] = {1, 2, 3};
    assets.script_hashes["/other.html"] = {"'sha256-x'"};
    const auto context = build_app_context(assets);
    EXPECT_EQ(context.assets.files, assets.files);
    EXPECT_EQ(context.assets.script_hashes, assets.script_hashes);
}

TEST_F(AppContext, PageScriptsInOrderWithTheShellsWireNames) {
    // Pages and the end-to-end tests know these names; they never change with a refactoring.
    const auto& names = context.wire;
    EXPECT_EQ(names.global_object, "__TORNAVEL_FW__");
    EXPECT_EQ(names.bridge_world, "tornavel-ipc");
    EXPECT_EQ(names.message_handler, "tornavelIpc");
    EXPECT_EQ(names.request_event, "__tornavel_fw_request");
    EXPECT_EQ(names.response_event, "__tornavel_fw_response");

    const std::vector<std::string> expected{fw::page_scripts::core(names), fw::page_scripts::dialog(names),
                                            fw::page_scripts::opener(names), fw::page_scripts::updater(names)};
    EXPECT_EQ(context.page_scripts, expected);
    for (const auto& script : context.page_scripts) {
        EXPECT_NE(script.find("__TORNAVEL_FW__"), std::string::npos);
        // Any '@' left in a script is taken as an unfilled template placeholder.
        EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder left unfilled";
    }
    EXPECT_NE(context.page_scripts.front().find("__tornavel_fw_request"), std::string::npos);
}

TEST_F(AppContext, AccessCheckerHoldsTheIpcPolicy) {
    ASSERT_NE(context.access_checker, nullptr);
    EXPECT_EQ(serialise(context.access_checker->policy()), serialise(build_ipc_policy()));
    // The policy must equal `build_ipc_policy()` in its serialised form and hold 102 allowed
    // entries.
    EXPECT_EQ(context.access_checker->policy().allowed.size(), 102u);

    const auto page = fw::acl::page_origin::remote(*fw::url::parse("http://127.0.0.1:8420/overlay"));
    auto ask = [&](std::string_view command) {
        return context.access_checker->check(fw::acl::command_request{command, "overlay", "overlay", page});
    };
    EXPECT_TRUE(ask("plugin:window|close").has_value());
    auto refused = ask("plugin:updater|check");
    ASSERT_FALSE(refused.has_value());
    // The page may close its window but may not call the updater's check command; the refusal
    // message is checked word for word.
    EXPECT_EQ(refused.error().message, "Command plugin:updater|check not allowed by ACL");
}

TEST_F(AppContext, SameContextWhateverTheEnvironment) {
    const auto first = serialise(context);
    // Port, channel and APPDIR are set to values that differ from the defaults; the context built
    // afterwards must serialise the same as the one built before.
    test_support::scoped_env port("TORNAVEL_OVERLAY_PORT", "9000");
    test_support::scoped_env channel("TORNAVEL_UPDATE_CHANNEL", "staging");
    test_support::scoped_env appdir("APPDIR", "/nonexistent");
    const auto second = build_app_context();
    EXPECT_EQ(serialise(second), first);
    EXPECT_EQ(second.config.security.csp, expected_csp);
}

}  // namespace
}  // namespace tornavel
