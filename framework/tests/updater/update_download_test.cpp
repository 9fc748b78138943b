#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

#include "fw/updater.hpp"
#include "release_fixture.hpp"

namespace {

using namespace updater_test;

struct progress {
    std::vector<std::size_t> chunks;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;
    std::size_t chunks_at_finish = 0;

    fw::update::chunk_callback on_chunk() {
        return [this](std::size_t chunk, std::optional<std::uint64_t> total) {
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
    std::size_t sum() const { return std::accumulate(chunks.begin(), chunks.end(), std::size_t{0}); }
};

fw::update offer_for(const std::string& manifest_url) {
    auto updater = builder_for({manifest_url}).build();
    if (!updater) throw std::runtime_error(updater.error().message);
    return expect_update(*updater);
}

TEST(UpdateDownload, ReportsEveryChunkWithTheAnnouncedTotal) {
    const auto published = publish("progress", "0.6.0", random_bytes(300'000, 11));
    const fw::update offer = offer_for(published.manifest_url);

    progress seen;
    const auto package = offer.download(seen.on_chunk(), seen.on_finish());
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(*package, published.package);
    EXPECT_GT(seen.chunks.size(), 1u);
    EXPECT_EQ(seen.sum(), published.package.size());
    for (const auto& total : seen.totals) EXPECT_EQ(total, published.package.size());
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(seen.chunks_at_finish, seen.chunks.size());
}

TEST(UpdateDownload, WithoutContentLengthThereIsNoTotal) {
    const auto published = publish("streamed", "0.6.0", random_bytes(50'000, 12));
    fw::json manifest = fw::json::parse(read_text(release_server::shared().root() / "streamed.json"));
    manifest["platforms"]["linux-x86_64"]["url"] = release_server::shared().origin() + "/stream/streamed.bin";
    const fw::update offer = offer_for(publish_manifest("streamed", manifest));

    progress seen;
    const auto package = offer.download(seen.on_chunk(), seen.on_finish());
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(*package, published.package);
    EXPECT_GT(seen.chunks.size(), 1u);
    EXPECT_EQ(seen.sum(), published.package.size());
    for (const auto& total : seen.totals) EXPECT_EQ(total, std::nullopt);
    EXPECT_EQ(seen.finished, 1);
}

TEST(UpdateDownload, RefusesAPackageThatIsNotTheSignedOne) {
    const auto tampered = publish("tampered", "0.6.0", random_bytes(20'000, 13));
    const auto other_key = publish("other-key", "0.6.0", random_bytes(20'000, 14), signing_key());
    const fw::update tampered_offer = offer_for(tampered.manifest_url);
    const fw::update other_key_offer = offer_for(other_key.manifest_url);

    bytes changed = tampered.package;
    changed[10'000] ^= 0x80;
    write_file(tampered.package_file, changed);

    const auto refused = tampered_offer.download({}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "signature verification failed: the signature does not match the data");

    const auto foreign = other_key_offer.download({}, {});
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(foreign.error().message.starts_with("signature verification failed: the signature was made with key"))
        << foreign.error().message;
}

TEST(UpdateDownload, AnErrorStatusIsAnErrorAndItsBodyIsNotReported) {
    const auto published = publish("vanishing", "0.6.0", random_bytes(1'000, 15));
    const fw::update offer = offer_for(published.manifest_url);
    fs::remove(published.package_file);

    progress seen;
    const auto missing = offer.download(seen.on_chunk(), seen.on_finish());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "HTTP 404 from " + release_server::shared().origin() + "/vanishing.bin");
    EXPECT_TRUE(seen.chunks.empty());
    EXPECT_EQ(seen.finished, 0);
}

TEST(UpdateDownload, AnExceptionFromTheChunkCallbackEndsTheDownload) {
    const auto published = publish("throwing", "0.6.0", random_bytes(100'000, 16));
    const fw::update offer = offer_for(published.manifest_url);
    int calls = 0;
    EXPECT_THROW(offer.download(
                     [&](std::size_t, std::optional<std::uint64_t>) {
                         ++calls;
                         throw std::runtime_error("stop");
                     },
                     {}),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

}  // namespace
