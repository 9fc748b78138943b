/*
 * Reads minisign public keys and signature files and verifies signatures with libsodium. Key and
 * signature text, or base64 of that text, is cut into lines by `split_lines` and each data line
 * decoded by `decode_base64`. In every decoded blob the first two bytes name the algorithm, the
 * next eight are the key id, and the rest is the key or signature. `verify` checks the message
 * signature, hashing the message first when the tag is "ED", and then the global signature over
 * that signature plus the trusted comment. Both checks first require the signature's key id to
 * equal the key's.
 */
#include "fw/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace fw::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// minisign reads these lines into buffers of this size, line end included.
constexpr std::size_t untrusted_line_max = 1024;
constexpr std::size_t trusted_line_max = 8192;

// Two-byte algorithm tag, eight-byte key id, 32-byte Ed25519 key: 42 bytes.
constexpr std::size_t public_key_bytes = 2 + 8 + 32;
// The same layout with a 64-byte Ed25519 signature: 74 bytes.
constexpr std::size_t signature_bytes = 2 + 8 + 64;

void ensure_sodium() {
    // sodium_init is safe to call from several threads and more than once; below 0 it has no randomness,
    // which verification does not need.
    static const int ready = sodium_init();
    (void)ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Every four base64 characters give at most three bytes, with three to spare; a 42-byte key is
    // 56 characters and gets a 45-byte buffer.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are skipped, and `end` must reach the end of the text, so any trailing
    // character makes the decoding fail.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Shrinks to the bytes actually decoded, so callers can compare the size with an exact length.
    bytes.resize(length);
    return bytes;
}

struct line {
    std::string_view text;    // without its line end
    std::size_t raw_length;  // with its line end
};

// Lines end in "\n", with at most one "\r" just before it; a "\r" anywhere else makes the text unreadable.
std::optional<std::vector<line>> split_lines(std::string_view text) {
    // Text after the last "\n" still makes a line, while a final "\n" adds no empty line: "a\r\nb"
    // gives "a" with raw length 3 and "b" with raw length 1.
    std::vector<line> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t raw = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view content = text.substr(0, newline == std::string_view::npos ? text.size() : newline);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.find('\r') != std::string_view::npos) return std::nullopt;
        lines.push_back({content, raw});
        text.remove_prefix(raw);
    }
    return lines;
}

// Reads the first two bytes; callers check the decoded size first, so at least two are there.
std::string_view algorithm_tag(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), 2};
}

}  // namespace

// Writes two uppercase hex digits per byte, last byte first, so bytes {0x01, 0xAB} read "AB01".
std::string key_id_text(const key_id& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += digits[*byte >> 4];
        text += digits[*byte & 0x0f];
    }
    return text;
}

// Accepts either the base64 key line alone or an untrusted comment followed by that line; any
// other count of lines is refused.
result<public_key> parse_public_key(std::string_view text) {
    const auto lines = split_lines(text);
    if (!lines || lines->empty()) return fail("the public key is empty or has broken lines");
    std::string_view key_line;
    if (lines->size() == 1) {
        key_line = lines->front().text;
    } else if (lines->size() == 2 && lines->front().text.starts_with(untrusted_prefix)) {
        key_line = (*lines)[1].text;
    } else {
        return fail("the public key is not a minisign public key file");
    }
    const auto bytes = decode_base64(key_line);
    if (!bytes || bytes->size() != public_key_bytes) return fail("the public key line is not valid base64 of a key");
    if (algorithm_tag(*bytes) != "Ed") return fail("the public key is not an Ed25519 key");
    public_key key;
    // The key id sits at bytes 2 to 9 and the Ed25519 key at bytes 10 to 41.
    std::copy_n(bytes->begin() + 2, key.id.size(), key.id.begin());
    std::copy_n(bytes->begin() + 10, key.ed25519.size(), key.ed25519.begin());
    return key;
}

// Takes base64 of the whole key file, comment line included, and decodes it before parsing the
// text.
result<public_key> parse_public_key_base64(std::string_view base64) {
    const auto text = decode_base64(base64);
    if (!text) return fail("the public key is not valid base64");
    return parse_public_key({reinterpret_cast<const char*>(text->data()), text->size()});
}

result<signature> parse_signature(std::string_view text) {
    const auto lines = split_lines(text);
    if (!lines) return fail(error_kind::signature, "the signature has a stray carriage return");
    // minisign ignores whatever follows the fourth line.
    if (lines->size() < 4) return fail(error_kind::signature, "the signature file is incomplete");
    const line& untrusted = (*lines)[0];
    const line& signature_line = (*lines)[1];
    const line& trusted = (*lines)[2];
    const line& global_line = (*lines)[3];

    // The raw length, line end included, is compared with minisign's buffer sizes, so a 1024-byte
    // comment plus "\n" is refused.
    if (!untrusted.text.starts_with(untrusted_prefix) || untrusted.raw_length > untrusted_line_max)
        return fail(error_kind::signature, "the signature file does not start with an untrusted comment");
    if (!trusted.text.starts_with(trusted_prefix) || trusted.raw_length > trusted_line_max)
        return fail(error_kind::signature, "the signature file has no trusted comment");

    const auto bytes = decode_base64(signature_line.text);
    if (!bytes || bytes->size() != signature_bytes)
        return fail(error_kind::signature, "the signature line is not valid base64 of a signature");
    const auto global = decode_base64(global_line.text);
    // The global signature is a bare 64-byte signature with no tag or key id.
    if (!global || global->size() != 64) return fail(error_kind::signature,
            "the global signature is not valid base64 of a signature");

    signature sig;
    const std::string_view tag = algorithm_tag(*bytes);
    // "ED" marks a signature over the BLAKE2b hash of the data, "Ed" one over the data itself.
    if (tag == "ED")
        sig.alg = algorithm::prehashed;
    else if (tag == "Ed")
        sig.alg = algorithm::legacy;
    else
        return fail(error_kind::signature, "the signature uses an unknown algorithm");
    std::copy_n(bytes->begin() + 2, sig.id.size(), sig.id.begin());
    std::copy_n(bytes->begin() + 10, sig.message_signature.size(), sig.message_signature.begin());
    // Only the text after "trusted comment: " is kept; this is what the global signature covers.
    sig.trusted_comment = trusted.text.substr(trusted_prefix.size());
    std::copy_n(global->begin(), sig.global_signature.size(), sig.global_signature.begin());
    return sig;
}

result<signature> parse_signature_base64(std::string_view base64) {
    const auto text = decode_base64(base64);
    if (!text) return fail(error_kind::signature, "the signature is not valid base64");
    return parse_signature({reinterpret_cast<const char*>(text->data()), text->size()});
}

namespace {

// Comparing key ids before any cryptography gives a message naming both ids instead of a plain
// mismatch.
result<void> same_key(const public_key& key, const signature& sig) {
    if (sig.id != key.id)
        return fail(error_kind::signature,
                "the signature was made with key " + key_id_text(sig.id) + ", not with key " + key_id_text(key.id));
    return {};
}

}  // namespace

result<void> verify_message(const public_key& key, const signature& sig, std::span<const std::uint8_t> message) {
    ensure_sodium();
    if (auto same = same_key(key, sig); !same) return same;

    int verdict = -1;
    if (sig.alg == algorithm::prehashed) {
        // An unkeyed 64-byte BLAKE2b digest of the whole message is what an "ED" signature signs.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
        verdict = crypto_sign_verify_detached(sig.message_signature.data(), digest.data(), digest.size(),
                                              key.ed25519.data());
    } else {
        verdict = crypto_sign_verify_detached(sig.message_signature.data(), message.data(), message.size(),
                                              key.ed25519.data());
    }
    if (verdict != 0) return fail(error_kind::signature, "the signature does not match the data");
    return {};
}

result<void> verify_comment(const public_key& key, const signature& sig) {
    ensure_sodium();
    if (auto same = same_key(key, sig); !same) return same;
    // The global signature covers the 64 message-signature bytes followed by the trusted comment
    // text.
    std::vector<std::uint8_t> signed_comment(sig.message_signature.begin(), sig.message_signature.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.ed25519.data()) != 0) {
        return fail(error_kind::signature, "the trusted comment does not match its signature");
    }
    return {};
}

// The message is checked first and its failure returned unchanged; the comment is checked only
// after it holds.
result<void> verify(const public_key& key, const signature& sig, std::span<const std::uint8_t> message) {
    if (auto message_holds = verify_message(key, sig, message); !message_holds) return message_holds;
    return verify_comment(key, sig);
}

}  // namespace fw::minisign
