/*
 * Reads minisign keys and signatures and verifies a file against them with libsodium. Parsing is
 * strict about line count, prefixes and decoded sizes, so VerifyMinisign works on fixed-size
 * arrays and has no format left to check. Verification needs two signatures to match: one over the
 * file, and one over that signature together with the trusted comment.
 */
#include "catalogue/minisign.h"

#include <sodium.h>

#include <vector>

namespace qw {
namespace {

constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";
constexpr size_t kMaxTrustedComment = 8192;  // minisign's own limit

// Lines split at LF with a CR before it dropped; trailing empty lines are no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The "<=" lets a text that ends in LF yield one last empty line, which the trimming below
    // removes: "a", LF, "b", LF gives "a" and "b". Empty lines in the middle stay and count.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Exactly `size` bytes from padded standard base64, nothing else on the line.
bool DecodeLine(const std::string& text, std::vector<uint8_t>& out, size_t size) {
    // The few spare bytes let a slightly long text decode, to be refused by its length below; a
    // much longer one does not fit and makes the decoder fail.
    out.assign(size + 3, 0);
    size_t length = 0;
    const char* end = nullptr;
    if (text.empty() || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Given an end pointer, the decoder stops at the first foreign character and still reports
    // success, so trailing text shows only in where it stopped.
    if (end != text.data() + text.size() || length != size) return false;
    out.resize(size);
    return true;
}

// sodium_init gives 1 when the library is already running, so repeated calls are fine; only a
// negative result is a failure.
bool Init() { return sodium_init() >= 0; }

}  // namespace

// Takes either the two-line public key file or the bare base64 line, with blanks and empty lines
// around it forgiven, as suits a text typed into a setting.
std::optional<MinisignKey> ParseMinisignKey(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines)
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!lines.empty() && lines.front().find_first_not_of(" \t") == std::string::npos) lines.erase(lines.begin());
    if (lines.size() == 2 && lines[0].rfind(kUntrustedPrefix, 0) == 0) lines.erase(lines.begin());
    if (lines.size() != 1 || !Init()) return std::nullopt;
    std::string line = lines[0];
    line.erase(0, line.find_first_not_of(" \t"));
    std::vector<uint8_t> bytes;
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
    if (!DecodeLine(line, bytes, 42) || bytes[0] != 'E' || bytes[1] != 'd') return std::nullopt;
    MinisignKey key;
    std::copy(bytes.begin() + 2, bytes.begin() + 10, key.id.begin());
    std::copy(bytes.begin() + 10, bytes.end(), key.key.begin());
    return key;
}

// The reason goes to why only on refusal and only when the caller passed a place for it; on
// success why is left as it was.
std::optional<MinisignSignature> ParseMinisignSignature(const std::string& text, std::string* why) {
    const auto refuse = [why](const char* reason) -> std::optional<MinisignSignature> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (!Init()) return refuse("the signature library did not start");
    const std::vector<std::string> lines = Lines(text);
    if (lines.size() != 4) return refuse("not four lines");
    if (lines[0].rfind(kUntrustedPrefix, 0) != 0)
        return refuse("the first line is not \"untrusted comment: ...\"");
    std::vector<uint8_t> bytes;
    // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!DecodeLine(lines[1], bytes, 74)) return refuse("the second line is not a signature in base64");
    MinisignSignature sig;
    // Only the case of the second letter differs: "ED" signs a hash of the file, "Ed" the file
    // itself. VerifyMinisign picks its branch by this flag.
    if (bytes[0] == 'E' && bytes[1] == 'D') sig.prehashed = true;
    else if (!(bytes[0] == 'E' && bytes[1] == 'd'))
        return refuse("the signature's algorithm is neither \"Ed\" nor \"ED\"");
    std::copy(bytes.begin() + 2, bytes.begin() + 10, sig.keyId.begin());
    std::copy(bytes.begin() + 10, bytes.end(), sig.signature.begin());
    const std::string prefix = kTrustedPrefix;
    if (lines[2].rfind(prefix, 0) != 0)
        return refuse("the third line is not \"trusted comment: ...\"");
    // Kept without the prefix, since the global signature covers only the text after it.
    sig.trustedComment = lines[2].substr(prefix.size());
    if (sig.trustedComment.size() > kMaxTrustedComment) return refuse("the trusted comment is too long");
    if (!DecodeLine(lines[3], bytes, 64))
        return refuse("the fourth line is not a global signature in base64");
    std::copy(bytes.begin(), bytes.end(), sig.globalSignature.begin());
    return sig;
}

MinisignVerdict VerifyMinisign(const MinisignKey& key, const MinisignSignature& sig, const std::string& file) {
    // The id merely tells which key was used and proves nothing; comparing it first gives a
    // clearer answer than a failed signature would.
    if (!Init() || key.id != sig.keyId) return MinisignVerdict::OtherKey;
    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    bool good;
    if (sig.prehashed) {
        // The signed message is the 64-byte BLAKE2b hash, unkeyed. Its length is part of the
        // hash's definition, so a shorter buffer would give a different value and no signature
        // would match.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, data, file.size(), nullptr, 0);
        good = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) == 0;
    } else {
        good = crypto_sign_verify_detached(sig.signature.data(), data, file.size(), key.key.data()) == 0;
    }
    if (!good) return MinisignVerdict::BadSignature;
    // The global signature covers the 64 signature bytes followed by the comment. This ties the
    // comment, and the sequence number in it, to this one file signature; a comment taken from
    // another signature fails here.
    std::string signedComment(sig.signature.begin(), sig.signature.end());
    signedComment += sig.trustedComment;
    if (crypto_sign_verify_detached(sig.globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(signedComment.data()), signedComment.size(),
                                    key.key.data()) != 0)
        return MinisignVerdict::BadGlobalSignature;
    return MinisignVerdict::Good;
}

std::string KeyIdText(const std::array<uint8_t, 8>& id) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    // The id is stored lowest byte first, so it is printed from the last byte to the first. Bytes
    // 2A 01 followed by six zeros give "000000000000012A", shortened to "12A".
    for (size_t i = id.size(); i-- > 0;) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    // minisign prints the id as a number: without leading zeros.
    const size_t first = out.find_first_not_of('0');
    // An id of zeros alone still gives one digit, so the text is never empty.
    return first == std::string::npos ? "0" : out.substr(first);
}

}  // namespace qw
