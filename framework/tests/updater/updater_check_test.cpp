#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fw/updater.hpp"
#include "support/release_fixture.hpp"
#include "support/free_port.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace updater_test;

bool was_requested(const std::string& target) {
    const auto requests = release_server::shared().requests();
    return std::find(requests.begin(), requests.end(), target) != requests.end();
}

// Position of `target` among the requests so far; -1 when it was not requested.
long request_index(const std::string& target) {
    const auto requests = release_server::shared().requests();
    const auto found = std::find(requests.begin(), requests.end(), target);
    return found == requests.end() ? -1 : found - requests.begin();
}

fw::result<std::optional<fw::update>> check(const std::vector<std::string>& endpoints,
                                            const std::string& current = "0.5.4") {
    auto updater = builder_for(endpoints, current).build();
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
}

TEST(UpdaterCheck, OffersOnlyANewerVersion) {
    struct row {
        const char* offered;
        const char* running;
        bool newer;
    };
    const row rows[] = {
        {"0.6.0", "0.5.4", true},          {"0.5.4", "0.5.4", false},     {"0.5.3", "0.5.4", false},
        {"0.10.0", "0.9.0", true},         {"0.6.0", "0.6.0-rc.2", true}, {"0.6.0-rc.1", "0.6.0", false},
        {"0.6.0-rc.10", "0.6.0-rc.9", true}, {"1.0.0+build.9", "1.0.0", false},
    };
    const bytes package = random_bytes(100, 1);
    int n = 0;
    for (const row& r : rows) {
        const auto url = publish("decide-" + std::to_string(n++), r.offered, package).manifest_url;
        const auto found = check({url}, r.running);
        ASSERT_TRUE(found) << r.offered << " vs " << r.running << ": " << found.error().message;
        EXPECT_EQ(found->has_value(), r.newer) << r.offered << " vs " << r.running;
    }
}

TEST(UpdaterCheck, TheOfferCarriesTheManifestsFields) {
    const auto published = publish("fields", "0.6.0", random_bytes(100, 2));
    const auto found = check({published.manifest_url});
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
    const fw::update& offer = **found;
    EXPECT_EQ(offer.version(), "0.6.0");
    EXPECT_EQ(offer.current_version(), "0.5.4");
    EXPECT_EQ(offer.notes(), "Fixes.");
    EXPECT_EQ(offer.pub_date(), "2025-03-01T10:00:00Z");
    EXPECT_EQ(offer.download_url().href(), release_server::shared().origin() + "/fields.bin");
    EXPECT_FALSE(offer.signature().empty());
}

TEST(UpdaterCheck, NotesAndDateMayBeMissingOrNull) {
    const auto published = publish("no-notes", "0.6.0", random_bytes(10, 3));
    fw::json manifest = fw::json::parse(read_text(release_server::shared().root() / "no-notes.json"));
    manifest.erase("pub_date");
    manifest["notes"] = nullptr;
    const auto found = check({publish_manifest("no-notes", manifest)});
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
    EXPECT_EQ((*found)->notes(), std::nullopt);
    EXPECT_EQ((*found)->pub_date(), std::nullopt);
}

TEST(UpdaterCheck, FillsPlaceholdersWrittenAndPercentEncoded) {
    auto& server = release_server::shared();
    publish("placeholders", "0.6.0", random_bytes(10, 4));
    fs::create_directories(server.root() / "linux" / "aarch64");
    fw::json manifest = fw::json::parse(read_text(server.root() / "placeholders.json"));
    manifest["platforms"]["linux-aarch64"] = manifest["platforms"]["linux-x86_64"];
    write_file(server.root() / "linux/aarch64/0.5.4.json", manifest.dump());

    // URL parsing encodes the braces of the path but leaves those of the query as written.
    const std::string text = server.origin() + "/{{target}}/{{arch}}/{{current_version}}.json?from={{current_version}}";
    auto endpoint = fw::url::parse(text);
    ASSERT_TRUE(endpoint);
    ASSERT_NE(endpoint->href().find("%7B%7Btarget%7D%7D"), std::string::npos) << endpoint->href();

    auto version = fw::semver::parse("0.5.4");
    fw::updater_builder builder(updater_config({text}), *version, "linux", "aarch64");
    builder.root_certificate(server.ca_file()).product(test_product);
    for (const bool configured : {true, false}) {
        const auto replaced = builder.endpoints({*endpoint});
        ASSERT_TRUE(replaced);
        auto updater = configured ? builder.build() : replaced->build();
        ASSERT_TRUE(updater) << updater.error().message;
        const auto found = updater->check();
        ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
    }
    EXPECT_TRUE(was_requested("/linux/aarch64/0.5.4.json?from=0.5.4"));
}

TEST(UpdaterCheck, AsksTheEndpointsInOrderUntilOneAnswers) {
    const auto origin = release_server::shared().origin();
    const auto good = publish("order-good", "0.6.0", random_bytes(10, 5)).manifest_url;
    const std::string refused = "https://127.0.0.1:" + std::to_string(test_support::free_port()) + "/nobody.json";
    publish_manifest("order-broken", fw::json{{"version", "0.6.0"}});

    const auto found = check({refused, origin + "/order-missing.json", origin + "/order-broken.json", good});
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
    const long missing = request_index("/order-missing.json");
    const long broken = request_index("/order-broken.json");
    const long served = request_index("/order-good.json");
    EXPECT_GE(missing, 0);
    EXPECT_GT(broken, missing);
    EXPECT_GT(served, broken);
}

TEST(UpdaterCheck, TheFirstReadableManifestDecides) {
    const auto same = publish("first-same", "0.5.4", random_bytes(10, 6)).manifest_url;
    const auto newer = publish("first-newer", "0.6.0", random_bytes(10, 6)).manifest_url;
    const auto found = check({same, newer});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(found->has_value());
    EXPECT_FALSE(was_requested("/first-newer.json"));
}

TEST(UpdaterCheck, WhenNoEndpointAnswersTheLastFailureIsTheError) {
    const auto origin = release_server::shared().origin();
    const auto found = check({origin + "/none-a.json", origin + "/none-b.json"});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "HTTP 404 from " + origin + "/none-b.json");
}

TEST(UpdaterCheck, ReportsManifestsItCannotUse) {
    const auto signature = base64(release_key().sign(publish("bad-base", "0.6.0", random_bytes(10, 7)).package_file));
    const release good{.version = "0.6.0",
                       .notes = std::nullopt,
                       .pub_date = std::nullopt,
                       .package_location = "/bad-base.bin", .signature_base64 = signature};
    auto with = [&](auto change) {
        release r = good;
        change(r);
        return manifest_json(r);
    };
    const std::pair<fw::json, std::string> cases[] = {
        {with([](release& r) { r.version = "v0.6.0"; }),
         "the manifest could not be read: version \"v0.6.0\" is not a semantic version"},
        {with([](release& r) { r.package_location = "http://127.0.0.1/app.bin"; }),
         "the manifest could not be read: the package URL http://127.0.0.1/app.bin does not use https"},
        {with([](release& r) { r.signature_base64 = "bm90IGEgc2lnbmF0dXJl"; }),
         "the manifest could not be read: the signature file is incomplete"},
        {with([](release& r) { r.pub_date = "1 March 2025"; }),
         "the manifest could not be read: \"pub_date\" 1 March 2025 is not an RFC 3339 date and time"},
        {manifest_json(good, "linux-aarch64"), "no release for linux-x86_64"},
        {fw::json::array({1, 2}), "the manifest could not be read: it is not a JSON object"},
    };
    int n = 0;
    for (const auto& [manifest, expected] : cases) {
        const auto found = check({publish_manifest("unusable-" + std::to_string(n++), manifest)});
        ASSERT_FALSE(found) << manifest.dump();
        EXPECT_EQ(found.error().message, expected);
    }

    write_file(release_server::shared().root() / "not-json.json", "{\"version\": ");
    const auto found = check({release_server::shared().origin() + "/not-json.json"});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "the manifest could not be read: it is not JSON");
}

TEST(UpdaterCheck, AManifestWithoutThisPlatformIsFineWhenNotNewer) {
    const release r{.version = "0.5.4",
                    .notes = std::nullopt,
                    .pub_date = std::nullopt,
                    .package_location = "/x.bin", .signature_base64 = "unused"};
    const auto found = check({publish_manifest("other-platform", manifest_json(r, "linux-aarch64"))});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(found->has_value());
}

TEST(UpdaterCheck, FollowsRedirectsToHttpsOnly) {
    publish("redirected", "0.6.0", random_bytes(10, 8));
    const auto origin = release_server::shared().origin();

    const auto followed = check({origin + "/redirect/redirected.json"});
    ASSERT_TRUE(followed && *followed) << (followed ? "no update" : followed.error().message);

    const auto refused = check({origin + "/redirect-http/redirected.json"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, origin + "/redirect-http/redirected.json redirected to http://127.0.0.1:" +
                                           std::to_string(release_server::shared().port()) +
                                           "/redirected.json, which does not use https");
}

TEST(UpdaterCheck, VerifiesTheServersCertificate) {
    const auto url = publish("tls", "0.6.0", random_bytes(10, 9)).manifest_url;
    const test_support::scoped_env no_roots("SSL_CERT_FILE", std::nullopt);
    auto version = fw::semver::parse("0.5.4");

    auto untrusting = fw::updater_builder(updater_config({url}), *version).product(test_product).build();
    ASSERT_TRUE(untrusting);
    const auto refused = untrusting->check();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;

    const test_support::scoped_env roots("SSL_CERT_FILE", release_server::shared().ca_file().string());
    const auto trusted = untrusting->check();
    ASSERT_TRUE(trusted && *trusted) << (trusted ? "no update" : trusted.error().message);
}

// Roots of one's own are read only when a server's certificate is checked; then they alone decide.
TEST(UpdaterCheck, TrustsOnlyTheRootsItIsGivenOnceAServerAnswers) {
    const auto url = publish("own-roots", "0.6.0", random_bytes(10, 10)).manifest_url;
    const test_support::temp_dir scratch;
    const auto not_certificates = scratch / "roots.pem";
    std::ofstream(not_certificates) << "not a certificate\n";
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(test_support::free_port()) + "/x.json";
    auto version = fw::semver::parse("0.5.4");
    const auto updater = fw::updater_builder(updater_config({url}), *version).product(test_product).build();
    const auto nowhere = fw::updater_builder(updater_config({unreachable}), *version).product(test_product).build();
    ASSERT_TRUE(updater && nowhere);

    {
        // The system's roots do not hold the test server's authority.
        const test_support::scoped_env roots("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
        const auto refused = updater->check();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;
    }
    const test_support::scoped_env roots("SSL_CERT_FILE", not_certificates.string());
    const auto unreadable = updater->check();
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, fw::error_kind::io);
    EXPECT_TRUE(unreadable.error().message.starts_with("could not read the trusted certificates " +
                                                       not_certificates.string() + ": "))
        << unreadable.error().message;
    // Nobody answered, so the file was never read.
    const auto unanswered = nowhere->check();
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error().kind, fw::error_kind::network) << unanswered.error().message;
}

TEST(UpdaterBuilder, RefusesEndpointsThatDoNotUseHttps) {
    auto version = fw::semver::parse("0.5.4");
    fw::updater_builder builder(updater_config({"https://example.com/latest.json"}), *version);
    builder.product(test_product);

    auto plain = fw::url::parse("http://example.com/{{target}}.json");
    auto secure = fw::url::parse("https://example.com/latest.json");
    ASSERT_TRUE(plain && secure);
    const auto refused = builder.endpoints({*secure, *plain});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "endpoint http://example.com/%7B%7Btarget%7D%7D.json does not use https");

    const auto configured =
        fw::updater_builder(updater_config({"http://example.com/latest.json"}), *version).product(test_product).build();
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().message, "endpoint http://example.com/latest.json does not use https");

    const auto replaced = builder.endpoints({*secure});
    ASSERT_TRUE(replaced);
    const auto built = replaced->build();
    ASSERT_TRUE(built) << built.error().message;
    ASSERT_EQ(built->endpoints().size(), 1u);
    EXPECT_EQ(built->endpoints()[0].href(), "https://example.com/latest.json");
}

TEST(UpdaterBuilder, NeedsAPublicKeyAndAnEndpoint) {
    auto version = fw::semver::parse("0.5.4");
    fw::json no_key = updater_config({"https://example.com/a.json"});
    no_key.erase("pubkey");
    fw::json bad_key = updater_config({"https://example.com/a.json"});
    bad_key["pubkey"] = base64("untrusted comment: minisign public key 0\nRWQ=\n");
    const std::pair<fw::json, std::string> cases[] = {
        {no_key, "the updater has no public key"},
        {bad_key, "the updater's public key is not valid: the public key line is not valid base64 of a key"},
        {updater_config({}), "the updater has no endpoints"},
        {fw::json::array(), "the updater configuration is not a JSON object"},
    };
    for (const auto& [config, expected] : cases) {
        const auto built = fw::updater_builder(config, *version).product(test_product).build();
        ASSERT_FALSE(built) << config.dump();
        EXPECT_EQ(built.error().message, expected);
    }
    fw::updater_builder complete(updater_config({"https://example.com/a.json"}), *version);
    EXPECT_FALSE(complete.product(test_product).endpoints({})->build());
    for (const char* product : {"", "two words"}) {
        const auto unnamed = fw::updater_builder(updater_config({"https://example.com/a.json"}), *version)
                                 .product(product)
                                 .build();
        ASSERT_FALSE(unnamed) << product;
        EXPECT_EQ(unnamed.error().message, "the updater has no product name to check signatures against");
    }
}

}  // namespace
