// minisign public keys and signatures: parsing the files minisign writes, and verifying a message.
// Any thread: keys and signatures are plain values and verification touches no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw::minisign {

using key_id = std::array<std::uint8_t, 8>;

// The key id as minisign prints it: 16 upper-case hex digits of the id read little-endian.
std::string key_id_text(const key_id& id);

struct public_key {
    key_id id{};
    std::array<std::uint8_t, 32> ed25519{};
};

// A public key file ("untrusted comment: ..." line, then the key line), or the key line alone
// (the form `minisign -P` takes). Lines end in "\n" or "\r\n"; the last one may end without.
result<public_key> parse_public_key(std::string_view text);

// Base64 (standard alphabet, padded) of a whole public key file: the form configuration files carry.
result<public_key> parse_public_key_base64(std::string_view base64);

enum class algorithm {
    prehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the message
    legacy,     // "Ed": Ed25519 over the message itself
};

struct signature {
    algorithm alg = algorithm::prehashed;
    key_id id{};
    std::array<std::uint8_t, 64> message_signature{};
    // Covered by `global_signature`: trust it only once verify() has succeeded.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// A ".minisig" file: untrusted comment, signature line, trusted comment, global signature line.
// The untrusted comment is not kept. Lines end in "\n" with at most one "\r" before it.
result<signature> parse_signature(std::string_view text);

// Base64 of a whole ".minisig" file.
result<signature> parse_signature_base64(std::string_view base64);

// Checks that `key` made `sig` over `message`: the key ids match, the signature holds for the
// message (or its digest), and the global signature holds for the signature and the trusted comment.
result<void> verify(const public_key& key, const signature& sig, std::span<const std::uint8_t> message);

// The two halves of verify(), for a caller that must trust the comment before it has the message.
// Both check the key ids. verify_comment(): the global signature holds for the signature and the
// trusted comment. verify_message(): the signature holds for the message (or its digest).
result<void> verify_comment(const public_key& key, const signature& sig);
result<void> verify_message(const public_key& key, const signature& sig, std::span<const std::uint8_t> message);

}  // namespace fw::minisign
