/*
 * Runs the asset-embedding build tool as a child process on small pages written into a per-test
 * temp directory, then reads the C++ source it generates. embed writes the page, deletes any
 * earlier output, launches the tool and returns its exit status, generated text and stderr
 * together. hashes_in pulls every quoted sha256 token out of that text in order, and hash_source
 * computes the expected tokens independently with libsodium so the two can be compared.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

// The build tool that makes the embedded page's constants, run on pages of our own making.
namespace {

using namespace std::chrono_literals;

// Default icon for every run, taken from the source tree so the tool gets a real PNG; a test that
// wants a bad icon passes its own path.
const std::filesystem::path window_icon = std::filesystem::path(TORNAVEL_SOURCE_ROOT) / "shell/icons/32x32.png";

void write(const std::filesystem::path& path, std::string_view text) {
    // Binary mode keeps CR and CR LF bytes exactly as written, which the line-ending test depends
    // on.
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Sizes the buffer from the file's length on disk and reads it in one call; binary mode keeps
    // the byte count unchanged.
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Produces the quoted form 'sha256-<base64>' using the padded alphabet with + and /, the same
// shape the regex in hashes_in accepts.
std::string hash_source(std::string_view script) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    // The encoded length includes room for the terminating NUL, so std::string(encoded) ends
    // exactly at the base64 text.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

struct tool_run {
    test_support::exit_status status;
    std::string generated;
    std::string errors;
};

tool_run embed(const test_support::temp_dir& dir, std::string_view page, const std::filesystem::path& icon = window_icon) {
    write(dir / "page.html", page);
    // Removing old output first keeps a failing run from showing text left by an earlier
    // successful one, which the failure test relies on when it expects empty output.
    std::filesystem::remove(dir / "out.cpp");
    test_support::launch_options options;
    options.program = TORNAVEL_EMBED_ASSETS_TOOL;
    options.args = {"--output",    (dir / "out.cpp").string(), "--window-icon", icon.string(),
                    "--page",      "/index.html",              (dir / "page.html").string()};
    test_support::child_process tool(std::move(options));
    // Waits at most 30 seconds; on timeout the EXPECT records a failure and a default-constructed
    // exit_status is returned in its place.
    auto status = tool.wait(30s);
    EXPECT_TRUE(status.has_value()) << "the tool did not finish";
    return {status.value_or(test_support::exit_status{}),
            std::filesystem::exists(dir / "out.cpp") ? read(dir / "out.cpp") : "", tool.stderr_text()};
}

std::vector<std::string> hashes_in(const std::string& generated) {
    // sregex_iterator yields matches in the order they appear, so comparing vectors also checks
    // the order of the hashes.
    static const std::regex hash(R"('sha256-[A-Za-z0-9+/]+=*')");
    std::vector<std::string> found;
    for (std::sregex_iterator it(generated.begin(), generated.end(), hash), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

class EmbedAssetsTool : public testing::Test {
protected:
    // Runs once per suite; libsodium must be initialised before hash_source hashes anything.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
    test_support::temp_dir dir;
};

// Expected: no hash for the src script; the uppercase SCRIPT still counts, hashed with CR LF and
// lone CR turned into LF; data-src is not src, so "go()" is inline and hashed.
TEST_F(EmbedAssetsTool, HashesEachInlineScriptAsTheBrowserParsesIt) {
    // External scripts carry no hash; CR LF and lone CR count as LF, as in an HTML parser.
    const auto run = embed(dir,
                           "<p>x</p><script src=\"/app.js\"></script>\r\n"
                           "<SCRIPT type=\"module\">\r\nlet a = 1;\rlet b = 2;\r\n</SCRIPT>\n"
                           "<script data-src=\"no\">go()</script>");
    ASSERT_TRUE(run.status.exited_with(0)) << test_support::describe(run.status) << run.errors;
    EXPECT_EQ(hashes_in(run.generated),
              (std::vector<std::string>{hash_source("\nlet a = 1;\nlet b = 2;\n"), hash_source("go()")}));
}

TEST_F(EmbedAssetsTool, PageWithoutInlineScriptHasNoHash) {
    const auto run = embed(dir, "<script src=app.js></script><p>static</p>");
    ASSERT_TRUE(run.status.exited_with(0)) << test_support::describe(run.status) << run.errors;
    EXPECT_TRUE(hashes_in(run.generated).empty());
    // The page entry pairs its path with the compressed data's name and an empty hash list.
    EXPECT_NE(run.generated.find("{\"/index.html\", page_0_brotli, {}}"), std::string::npos);
}

TEST_F(EmbedAssetsTool, RefusesWhatItCannotEmbed) {
    auto unclosed = embed(dir, "<script>never closed");
    EXPECT_TRUE(unclosed.status.exited_with(1)) << test_support::describe(unclosed.status);
    EXPECT_NE(unclosed.errors.find("not closed"), std::string::npos) << unclosed.errors;

    // GIF bytes under a .png name must be refused as the icon, leaving no output file.
    write(dir / "not-a.png", "GIF89a");
    auto bad_icon = embed(dir, "<p>fine</p>", dir / "not-a.png");
    EXPECT_TRUE(bad_icon.status.exited_with(1)) << test_support::describe(bad_icon.status);
    EXPECT_EQ(bad_icon.generated, "") << "no output after a failure";
}

}  // namespace
