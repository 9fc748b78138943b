/*
 * Checks minisign signature and public-key parsing and verification against a release key from the
 * fixture. SetUp writes a 10,000-byte random message to a file in a temporary folder and parses
 * the release public key. verify_text then parses signature text and verifies it over a byte
 * buffer with that key. The line helpers below take a .minisig file apart and rebuild it, so that
 * single lines can be altered. The cases cover both algorithms, the binding of the trusted
 * comment, signatures made by another key, malformed files, and every accepted form of the public
 * key.
 */
#include "fw/minisign.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/release_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace updater_test;

// A non-owning span over the buffer, as fw::minisign::verify takes it.
std::span<const std::uint8_t> view(const bytes& data) { return {data.data(), data.size()}; }

// Puts '\r' before every '\n', for example "a\nb\n" becomes "a\r\nb\r\n".
std::string with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The signature line with its two algorithm bytes replaced: they are the top 16 bits of its first base64 group.
std::string retagged(const std::string& line, char first, char second) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t group = 0;
    // Decodes the first four base64 characters into 24 bits. Bits 23..8 hold the two algorithm
    // bytes, and bits 7..0 hold the third decoded byte, which must survive.
    for (int i = 0; i < 4; ++i) group = (group << 6) | static_cast<std::uint32_t>(alphabet.find(line[i]));
    // Keeps only the low byte, then sets `first` into bits 23..16 and `second` into bits 15..8.
    group = (group & 0xff) | (static_cast<std::uint32_t>(static_cast<unsigned char>(first)) << 16) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(second)) << 8);
    std::string out = line;
    // Re-encodes from the last of the four characters backwards, six bits at a time. The rest of
    // the line is untouched, so the base64 stays well formed.
    for (int i = 3; i >= 0; --i, group >>= 6) out[static_cast<std::size_t>(i)] = alphabet[group & 63];
    return out;
}

// Splits at '\n' and drops any trailing piece without a newline. For example "a\nb\n" gives {"a",
// "b"}, but "a\nb" gives only {"a"}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The inverse of lines_of: every line, including the last, gets a '\n' after it.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

class MinisignTest : public ::testing::Test {
protected:
    void SetUp() override {
        message = random_bytes(10'000, 7);
        write_file(message_file, message);
        auto parsed = fw::minisign::parse_public_key(release_key().public_key_text());
        // An ASSERT in SetUp stops the test before it can run with an unparsed key.
        ASSERT_TRUE(parsed) << parsed.error().message;
        key = *parsed;
    }

    // A parse error is returned unchanged, so callers see the same error type whichever step
    // failed.
    fw::result<void> verify_text(const std::string& signature_text, const bytes& data) const {
        auto sig = fw::minisign::parse_signature(signature_text);
        if (!sig) return std::unexpected(sig.error());
        return fw::minisign::verify(key, *sig, view(data));
    }

    test_support::temp_dir dir;
    // dir is declared before message_file, so it is constructed first and can be used in this
    // initializer.
    fs::path message_file = dir / "package.bin";
    bytes message;
    fw::minisign::public_key key;
};

TEST_F(MinisignTest, AcceptsWhatMinisignSigned) {
    const std::string prehashed = release_key().sign(message_file);
    const std::string legacy = release_key().sign(message_file, {.legacy = true, .trusted_comment = std::nullopt});
    ASSERT_TRUE(lines_of(prehashed).at(1).starts_with("RU"));
    ASSERT_TRUE(lines_of(legacy).at(1).starts_with("RW"));

    std::vector<std::string> other_comment = lines_of(prehashed);
    other_comment[0] = "untrusted comment: anything at all, it is not signed";

    const std::pair<const char*, std::string> cases[] = {
        {"prehashed ED", prehashed},
        {"legacy Ed", legacy},
        {"CRLF line ends", with_crlf(prehashed)},
        {"edited untrusted comment", joined(other_comment)},
    };
    for (const auto& [name, text] : cases) {
        const auto verified = verify_text(text, message);
        EXPECT_TRUE(verified) << name << ": " << verified.error().message;
    }
}

TEST_F(MinisignTest, KeepsTheTrustedCommentAndTheAlgorithm) {
    const auto sig = fw::minisign::parse_signature(
        release_key().sign(message_file, {.legacy = true, .trusted_comment = "version:0.6.0\tfile:app"}));
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_EQ(sig->trusted_comment, "version:0.6.0\tfile:app");
    EXPECT_EQ(sig->alg, fw::minisign::algorithm::legacy);
    EXPECT_EQ(sig->id, key.id);
}

TEST_F(MinisignTest, RejectsChangedDataForBothAlgorithms) {
    bytes changed = message;
    // Flips the lowest bit of one byte in the middle of the message.
    changed[5'000] ^= 0x01;
    for (const bool legacy : {false, true}) {
        const std::string text = release_key().sign(message_file, {.legacy = legacy, .trusted_comment = std::nullopt});
        const auto verified = verify_text(text, changed);
        ASSERT_FALSE(verified) << (legacy ? "Ed" : "ED");
        EXPECT_EQ(verified.error().message, "the signature does not match the data");
        // The message without its last byte must fail too, so the length is covered as well as the
        // content.
        bytes shorter(message.begin(), message.end() - 1);
        EXPECT_FALSE(verify_text(text, shorter));
    }
}

TEST_F(MinisignTest, RejectsAnEditedTrustedComment) {
    std::vector<std::string> lines = lines_of(release_key().sign(message_file));
    lines[2] += "x";
    const auto verified = verify_text(joined(lines), message);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "the trusted comment does not match its signature");
}

TEST_F(MinisignTest, RejectsASignatureOfAnotherKeyByItsKeyId) {
    // A key other than the release key. The error starts with fixed text followed by the key id of
    // the signature.
    const signing_key other;
    const auto verified = verify_text(other.sign(message_file), message);
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().message.starts_with("the signature was made with key ")) << verified.error().message;
}

TEST_F(MinisignTest, RejectsMalformedSignatureFiles) {
    const std::vector<std::string> lines = lines_of(release_key().sign(message_file));

    // The same signature bytes under an algorithm tag minisign does not know.
    std::vector<std::string> unknown_alg = lines;
    // Changes only the algorithm tag to "Xd". The signature bytes after it stay the same.
    unknown_alg[1] = retagged(lines[1], 'X', 'd');
    // Retagging with the original "ED" must give back the same line, which shows that retagged
    // touches nothing but the tag.
    ASSERT_EQ(retagged(lines[1], 'E', 'D'), lines[1]);
    std::vector<std::string> stray_return = lines;
    // A '\r' in the middle of the trusted comment line, not at its end, where CRLF endings are
    // accepted.
    stray_return[2].insert(5, "\r");
    std::vector<std::string> no_trusted = lines;
    // substr(17) drops the 17-character "trusted comment: " prefix, so the file keeps the text but
    // has no trusted comment line.
    no_trusted[2] = "untrusted comment: " + lines[2].substr(17);
    std::vector<std::string> short_line = lines;
    // Cuts the global signature line to 84 characters, short of the 88 that a 64-byte Ed25519
    // signature takes in base64.
    short_line[3] = lines[3].substr(0, 84);
    std::vector<std::string> three_lines(lines.begin(), lines.begin() + 3);

    const std::pair<const char*, std::string> cases[] = {
        {"unknown algorithm", joined(unknown_alg)},
        {"carriage return inside a line", joined(stray_return)},
        {"no trusted comment", joined(no_trusted)},
        {"global signature cut short", joined(short_line)},
        {"three lines", joined(three_lines)},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) EXPECT_FALSE(fw::minisign::parse_signature(text)) << name;
    // An unknown tag gets its own message, separate from the other format errors.
    EXPECT_EQ(fw::minisign::parse_signature(joined(unknown_alg)).error().message,
              "the signature uses an unknown algorithm");
}

TEST(MinisignKey, ReadsEveryFormOfTheKey) {
    const std::string file = release_key().public_key_text();
    const std::string key_line = lines_of(file).at(1);
    const std::string config_form = release_key().public_key_base64();
    // Its length follows the key id in the comment, which minisign prints without leading zeros.
    ASSERT_FALSE(config_form.empty());
    // A multiple of four means padded base64 that can be decoded on its own.
    ASSERT_EQ(config_form.size() % 4, 0u);

    const std::pair<const char*, fw::result<fw::minisign::public_key>> cases[] = {
        {"file", fw::minisign::parse_public_key(file)},
        {"file with CRLF", fw::minisign::parse_public_key(with_crlf(file))},
        {"file without the last newline", fw::minisign::parse_public_key(file.substr(0, file.size() - 1))},
        {"key line", fw::minisign::parse_public_key(key_line)},
        {"base64 of the file", fw::minisign::parse_public_key_base64(config_form)},
    };
    const auto reference = fw::minisign::parse_public_key(file);
    ASSERT_TRUE(reference) << reference.error().message;
    for (const auto& [name, key] : cases) {
        ASSERT_TRUE(key) << name << ": " << key.error().message;
        EXPECT_EQ(key->id, reference->id) << name;
        // Every form must yield the same key id and the same Ed25519 key bytes.
        EXPECT_EQ(key->ed25519, reference->ed25519) << name;
    }

    // The id minisign prints in the comment line is the id's bytes read little-endian, without
    // leading zeros (one key in sixteen prints fewer than 16 digits).
    std::smatch printed;
    // The \b stops the match at the end of the hex run, so a longer id cannot match in part.
    ASSERT_TRUE(std::regex_search(file, printed, std::regex("public key ([0-9A-F]{1,16})\\b")));
    // Pads the printed id on the left with zeros to 16 digits, for example "ABC" becomes
    // "0000000000000ABC".
    const std::string padded = std::string(16 - printed[1].length(), '0') + printed[1].str();
    EXPECT_EQ(fw::minisign::key_id_text(reference->id), padded);
}

TEST(MinisignKey, RefusesWhatIsNotAPublicKey) {
    const std::string file = release_key().public_key_text();
    test_support::temp_dir dir;
    write_file(dir / "m", "x");
    const std::string signature_line = lines_of(release_key().sign(dir / "m")).at(1);

    const std::pair<const char*, fw::result<fw::minisign::public_key>> cases[] = {
        {"empty", fw::minisign::parse_public_key("")},
        {"comment only", fw::minisign::parse_public_key(lines_of(file).at(0) + "\n")},
        {"a signature line", fw::minisign::parse_public_key(signature_line)},
        {"key line cut short", fw::minisign::parse_public_key(lines_of(file).at(1).substr(0, 52))},
        {"base64 of the key line's text cut", fw::minisign::parse_public_key_base64(base64(file.substr(0, 80)))},
        {"base64 with a stray character", fw::minisign::parse_public_key_base64(base64(file) + "!")},
        {"not base64", fw::minisign::parse_public_key_base64(file)},
    };
    for (const auto& [name, key] : cases) EXPECT_FALSE(key) << name;
}

}  // namespace
