#pragma once
// minisign's public keys and signatures (Ed25519), read and checked with libsodium.
//   key:       base64 of "Ed" + 8-byte key id + 32-byte public key (a key file's second line)
//   signature: "untrusted comment: ..." / base64 of algorithm + key id + 64-byte signature /
//              "trusted comment: ..." / base64 of the 64-byte signature over the first
//              signature's bytes followed by the trusted comment's text.
// Algorithm "ED" signs the BLAKE2b-512 hash of the file (minisign's default), "Ed" the file
// itself (its legacy form); both are taken.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

struct MinisignKey {
    std::array<uint8_t, 8> id{};
    std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<uint8_t, 64> globalSignature{};
};

// The key's base64 line, or a whole key file ("untrusted comment: ..." then that line);
// surrounding blanks and line breaks are ignored. nullopt when it is no Ed25519 minisign key.
std::optional<MinisignKey> ParseMinisignKey(const std::string& text);

// A .minisig file's four lines (CR LF or LF; a missing break after the last is fine). On
// nullopt, `why` (when given) says what is wrong, in English for the maintainer's tool.
std::optional<MinisignSignature> ParseMinisignSignature(const std::string& text, std::string* why = nullptr);

enum class MinisignVerdict {
    Good,
    OtherKey,          // made with another key (its id differs)
    BadSignature,      // the file is not what was signed
    BadGlobalSignature  // the trusted comment is not what was signed
};
MinisignVerdict VerifyMinisign(const MinisignKey& key, const MinisignSignature& signature, const std::string& file);

// The key id as minisign prints it: upper-case hex, most significant byte first, without
// leading zeros.
std::string KeyIdText(const std::array<uint8_t, 8>& id);

}  // namespace qw
