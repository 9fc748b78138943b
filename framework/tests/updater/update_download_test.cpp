/*
 * Exercises fw::update::download against the shared release server. The cases are progress
 * reporting with and without a known total, signature and trusted-comment checks, HTTP errors,
 * exceptions from callbacks, a whole-package deadline and a size limit. progress records every
 * chunk and finish callback in order. offer_for builds an updater from a builder or manifest URL
 * and takes its offered update. served_through republishes a manifest whose package URL goes
 * through a special server route such as "/stream/" or "/drip/". was_requested checks the server's
 * request log to show whether a package was fetched at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <stdexcept>

#include "fw/updater.hpp"
#include "support/release_fixture.hpp"

namespace {

using namespace updater_test;

// Records each chunk size and announced total in call order, and counts finish calls.
// chunks_at_finish lets a test check that the finish came after the last chunk.
struct progress {
    std::vector<std::size_t> chunks;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;
    std::size_t chunks_at_finish = 0;

    // The lambdas capture `this`, so this object must outlive the download call that uses them.
    fw::update::chunk_callback on_chunk() {
        return [this](std::size_t chunk, std::optional<std::uint64_t> total) {
            // A chunk that arrives after the finish call fails the test.
            EXPECT_EQ(finished, 0) << "a chunk after the end";
            chunks.push_back(chunk);
            totals.push_back(total);
        };
    }
    fw::update::finish_callback on_finish() {
        return [this] {
            ++finished;
            chunks_at_finish = chunks.size();
        };
    }
    // The size_t initial value keeps the sum in size_t rather than int.
    std::size_t sum() const { return std::accumulate(chunks.begin(), chunks.end(), std::size_t{0}); }
};

fw::update offer_for(const fw::updater_builder& builder) {
    auto updater = builder.build();
    // Throws on a build error, so a broken setup ends the test with the builder's message.
    if (!updater) throw std::runtime_error(updater.error().message);
    return expect_update(*updater);
}

fw::update offer_for(const std::string& manifest_url) { return offer_for(builder_for({manifest_url})); }

// Compares whole request targets, such as "/name.bin", against the server's log.
bool was_requested(const std::string& target) {
    const auto requests = release_server::shared().requests();
    return std::find(requests.begin(), requests.end(), target) != requests.end();
}

// The manifest of `name` pointed at the package through one of the server's special routes.
std::string served_through(const std::string& name, const std::string& route) {
    fw::json manifest = fw::json::parse(read_text(release_server::shared().root() / (name + ".json")));
    // Replaces the linux-x86_64 package URL. For example, route "/stream/" with name "streamed"
    // gives origin + "/stream/streamed.bin". The republished manifest's URL is returned.
    manifest["platforms"]["linux-x86_64"]["url"] = release_server::shared().origin() + route + name + ".bin";
    return publish_manifest(name, manifest);
}

// The ".minisig" text with its trusted comment line replaced, the global signature left as it was.
std::string with_comment(const std::string& signature, const std::string& comment) {
    constexpr std::string_view prefix = "\ntrusted comment: ";
    // The match starts at the newline before "trusted comment: ", so the untrusted comment line
    // before it is kept unchanged.
    const std::size_t start = signature.find(prefix);
    // end is the newline that ends the trusted comment line. substr(end) keeps that newline and
    // the global signature line after it.
    const std::size_t end = signature.find('\n', start + 1);
    return signature.substr(0, start) + std::string(prefix) + comment + signature.substr(end);
}

TEST(UpdateDownload, ReportsEveryChunkWithTheAnnouncedTotal) {
    // 300,000 bytes, enough to arrive in more than one chunk.
    const auto published = publish("progress", "0.6.0", random_bytes(300'000, 11));
    const fw::update offer = offer_for(published.manifest_url);

    progress seen;
    const auto package = offer.download(seen.on_chunk(), seen.on_finish());
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_TRUE(std::ranges::equal(package->bytes(), published.package));
    EXPECT_GT(seen.chunks.size(), 1u);
    EXPECT_EQ(seen.sum(), published.package.size());
    // Every chunk call carries the same total, equal to the package size.
    for (const auto& total : seen.totals) EXPECT_EQ(total, published.package.size());
    EXPECT_EQ(seen.finished, 1);
    // The finish call came after the last chunk.
    EXPECT_EQ(seen.chunks_at_finish, seen.chunks.size());
}

TEST(UpdateDownload, WithoutContentLengthThereIsNoTotal) {
    const auto published = publish("streamed", "0.6.0", random_bytes(50'000, 12));
    const fw::update offer = offer_for(served_through("streamed", "/stream/"));

    progress seen;
    const auto package = offer.download(seen.on_chunk(), seen.on_finish());
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_TRUE(std::ranges::equal(package->bytes(), published.package));
    EXPECT_GT(seen.chunks.size(), 1u);
    EXPECT_EQ(seen.sum(), published.package.size());
    // Through the stream route, every chunk reports no total.
    for (const auto& total : seen.totals) EXPECT_EQ(total, std::nullopt);
    EXPECT_EQ(seen.finished, 1);
}

TEST(UpdateDownload, RefusesAPackageThatIsNotTheSignedOne) {
    const auto tampered = publish("tampered", "0.6.0", random_bytes(20'000, 13));
    // Signed with a signing_key other than the release key.
    const auto other_key = publish("other-key", "0.6.0", random_bytes(20'000, 14), signing_key());
    const fw::update tampered_offer = offer_for(tampered.manifest_url);
    const fw::update other_key_offer = offer_for(other_key.manifest_url);

    bytes changed = tampered.package;
    changed[10'000] ^= 0x80;
    // The served file is changed after publishing, so the published signature no longer matches
    // it.
    write_file(tampered.package_file, changed);

    const auto refused = tampered_offer.download({}, {});
    ASSERT_FALSE(refused);
    // Verification errors carry the "signature verification failed: " prefix, followed by the
    // minisign message.
    EXPECT_EQ(refused.error().message, "signature verification failed: the signature does not match the data");

    const auto foreign = other_key_offer.download({}, {});
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(foreign.error().message.starts_with("signature verification failed: the signature was made with key"))
        << foreign.error().message;
}

TEST(UpdateDownload, AnErrorStatusIsAnErrorAndItsBodyIsNotReported) {
    const auto published = publish("vanishing", "0.6.0", random_bytes(1'000, 15));
    const fw::update offer = offer_for(published.manifest_url);
    // With the file gone after the offer was made, the server answers 404 for the package.
    fs::remove(published.package_file);

    progress seen;
    const auto missing = offer.download(seen.on_chunk(), seen.on_finish());
    ASSERT_FALSE(missing);
    // The message holds only the status and the URL. No chunk or finish callback ran for the error
    // body.
    EXPECT_EQ(missing.error().message, "HTTP 404 from " + release_server::shared().origin() + "/vanishing.bin");
    EXPECT_TRUE(seen.chunks.empty());
    EXPECT_EQ(seen.finished, 0);
}

TEST(UpdateDownload, AnExceptionFromTheChunkCallbackEndsTheDownload) {
    const auto published = publish("throwing", "0.6.0", random_bytes(100'000, 16));
    const fw::update offer = offer_for(published.manifest_url);
    int calls = 0;
    // The exception leaves download as a throw, not as an error result. calls == 1 shows that no
    // chunk was reported after it.
    EXPECT_THROW(offer.download(
                     [&](std::size_t, std::optional<std::uint64_t>) {
                         ++calls;
                         throw std::runtime_error("stop");
                     },
                     {}),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

// A manifest is not signed: only the trusted comment says which release the key holder signed.
TEST(UpdateDownload, TheSignatureMustNameThisReleaseOfThisProductAndPlatform) {
    const bytes package = random_bytes(5'000, 17);
    struct row {
        std::string name;
        std::string comment;  // as signed
        std::optional<std::string> edited;  // the comment changed after signing
        std::string expected;
    };
    const std::string replay_comment = release_comment("0.5.3");
    // Every row publishes version 0.6.0 but signs a different trusted comment. A trailing extra
    // word makes the whole comment count as another product's.
    const row rows[] = {
        {"replayed", replay_comment, std::nullopt, "the signed release is 0.5.3, the manifest offers 0.6.0"},
        {"other-platform", release_comment("0.6.0", "linux-aarch64"), std::nullopt,
         "the signed release is for linux-aarch64, not for linux-x86_64"},
        {"other-product", "other-app 0.6.0 linux-x86_64", std::nullopt,
         "the package is signed as \"other-app 0.6.0 linux-x86_64\", not as a release of fw-test-app"},
        {"extra-word", release_comment("0.6.0") + " beta", std::nullopt,
         "the package is signed as \"" + release_comment("0.6.0") + " beta\", not as a release of fw-test-app"},
        {"edited-comment", replay_comment, release_comment("0.6.0"),
         "signature verification failed: the trusted comment does not match its signature"},
    };
    for (const row& r : rows) {
        const std::string name = "bound-" + r.name;
        // The "bound-" prefix gives each row its own manifest and package path, so the request
        // checks cannot see another row's fetch.
        const auto published = publish(name, "0.6.0", package, release_key(), {.trusted_comment = r.comment});
        // Signs over the replayed comment and then swaps in the correct release text. The global
        // signature then fails, so editing the comment cannot get past the release check.
        if (r.edited) {
            fw::json manifest = fw::json::parse(read_text(release_server::shared().root() / (name + ".json")));
            auto& entry = manifest["platforms"]["linux-x86_64"]["signature"];
            const std::string signed_text = release_key().sign(published.package_file, {.trusted_comment = r.comment});
            // The manifest stores the .minisig text as base64.
            entry = base64(with_comment(signed_text, *r.edited));
            publish_manifest(name, manifest);
        }
        test_support::temp_dir dir;
        const fs::path target = dir / "app";
        write_file(target, "old version");
        auto builder = builder_for({published.manifest_url});
        // The install target shows that a refused download leaves an existing install unchanged.
        builder.install_target(target);
        const fw::update offer = offer_for(builder);

        progress seen;
        const auto refused = offer.download(seen.on_chunk(), seen.on_finish());
        ASSERT_FALSE(refused) << r.name;
        EXPECT_EQ(refused.error().message, r.expected) << r.name;
        EXPECT_EQ(refused.error().kind, fw::error_kind::signature) << r.name;
        // The comment is checked before the package is fetched, so its URL must never reach the
        // server.
        EXPECT_FALSE(was_requested("/" + name + ".bin")) << r.name << ": the package was fetched all the same";
        EXPECT_TRUE(seen.chunks.empty()) << r.name;
        EXPECT_EQ(read_text(target), "old version") << r.name;
    }
}

TEST(UpdateDownload, APackageThatDripsInEndsAtTheDeadline) {
    const auto published = publish("drip", "0.6.0", random_bytes(50'000, 18));
    const std::string manifest_url = served_through("drip", "/drip/");
    auto builder = builder_for({manifest_url});
    // Two seconds for the whole package, not for each read.
    builder.package_deadline(std::chrono::seconds(2));
    const fw::update offer = offer_for(builder);

    progress seen;
    const auto started = std::chrono::steady_clock::now();
    const auto ended = offer.download(seen.on_chunk(), seen.on_finish());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(ended);
    // A deadline ends as a network error that names the URL being fetched.
    EXPECT_TRUE(ended.error().message.starts_with("could not fetch " + release_server::shared().origin() + "/drip/drip.bin"))
        << ended.error().message;
    EXPECT_EQ(ended.error().kind, fw::error_kind::network);
    // Some but not all of the package arrived before the deadline.
    EXPECT_LT(seen.sum(), published.package.size());
    EXPECT_EQ(seen.finished, 0);
    // The server would take 250 s; only the deadline (with generous room for a loaded machine) ends it.
    EXPECT_LT(took, std::chrono::seconds(60));
}

TEST(UpdateDownload, APackageOverTheSizeLimitIsRefusedAsItArrives) {
    // 64 KiB, the 65536 that the expected message names.
    constexpr std::size_t limit = 64 * 1024;
    const auto published = publish("oversized", "0.6.0", random_bytes(1024 * 1024, 19));
    // The package is fetched once through the plain route and once through the stream route. Only
    // the plain route announces a total (see the tests above), so both the announced size and the
    // running count are checked.
    for (const std::string route : {"/", "/stream/"}) {
        const std::string manifest_url = served_through("oversized", route);
        auto builder = builder_for({manifest_url});
        builder.package_size_limit(limit);
        const fw::update offer = offer_for(builder);

        progress seen;
        const auto refused = offer.download(seen.on_chunk(), seen.on_finish());
        ASSERT_FALSE(refused) << route;
        EXPECT_EQ(refused.error().message, "the response from " + release_server::shared().origin() + route +
                                               "oversized.bin is larger than 65536 bytes");
        // However the refusal happens, no more than the limit is reported as received.
        EXPECT_LE(seen.sum(), limit) << route;
        // Announced in advance, it is refused before any of its body is taken.
        if (route == "/") {
            EXPECT_TRUE(seen.chunks.empty());
        }
        EXPECT_EQ(seen.finished, 0);
    }
}

}  // namespace
