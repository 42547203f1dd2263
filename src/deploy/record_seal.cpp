#include "deploy/record_seal.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "catalogue/sevenzip_reader.h"

namespace qw {

namespace {

const char* const kSealKey = "seal=";
constexpr size_t kKeyHexDigits = 64;
// Disk numbers looked at for a recorded signature; a disk added since may move the others.
constexpr uint32_t kDisksLookedAt = 32;

bool IsHex(const std::string& s, size_t digits) {
    return s.size() == digits && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string Hex8(uint32_t v) {
    char out[9];
    std::snprintf(out, sizeof out, "%08x", v);
    return out;
}

std::string HexToBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

void AddOnce(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string RecordKeyPath(const std::string& recordPath) {
    return recordPath.substr(0, recordPath.rfind('\\') + 1) + kRecordKeyFileName;
}

std::optional<std::string> ReadRecordKey(Platform& platform, const std::string& recordPath) {
    const auto bytes = platform.fileOps.ReadFile(RecordKeyPath(recordPath));
    if (!bytes || !IsHex(*bytes, kKeyHexDigits)) return std::nullopt;
    return *bytes;
}

std::optional<std::string> NewRecordKey(Platform& platform, const std::string& recordPath) {
    // The system's random source (rand_s on Windows): the secret must not be guessable from
    // the time or the PC.
    std::random_device random;
    std::string key;
    while (key.size() < kKeyHexDigits) key += Hex8(random());
    const std::string path = RecordKeyPath(recordPath);
    if (platform.files.FileExists(path)) (void)platform.fileOps.SetAttributes(path, kAttrArchive);
    if (!platform.fileOps.WriteFileAdminOnly(path, key) || platform.fileOps.ReadFile(path) != key) return std::nullopt;
    (void)platform.fileOps.SetAttributes(path, kAttrHidden | kAttrSystem | kAttrArchive);
    return key;
}

std::string HmacSha256Hex(const std::string& key, const std::string& message) {
    constexpr size_t kBlock = 64;
    std::string k = key.size() > kBlock ? HexToBytes(Sha256Hex(key)) : key;
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    return Sha256Hex(outer + HexToBytes(Sha256Hex(inner + message)));
}

std::string SealLine(const std::string& key, const std::string& body) {
    return std::string(kSealKey) + HmacSha256Hex(key, body) + "\r\n";
}

std::optional<std::string> Unseal(const std::string& key, const std::string& text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return std::nullopt;
    const size_t lineStart = text.rfind("\r\n", text.size() - 3);
    const size_t start = lineStart == std::string::npos ? 0 : lineStart + 2;
    const std::string body = text.substr(0, start);
    if (text.substr(start) != SealLine(key, body)) return std::nullopt;
    return body;
}

MachineBinding BindingOf(Platform& platform, const std::vector<char>& letters) {
    MachineBinding b;
    for (char letter : letters) {
        if (const auto volume = platform.drives.Volume(letter)) AddOnce(b.volumeSerials, Hex8(volume->serial));
        if (const auto number = platform.volumes.DeviceNumber(letter))
            if (const auto signature = platform.volumes.DiskSignature(number->deviceNumber))
                AddOnce(b.diskSignatures, Hex8(*signature));
    }
    return b;
}

BindingCheck CheckBinding(Platform& platform, const MachineBinding& binding) {
    std::vector<std::string> disks, volumes;
    for (uint32_t d = 0; d < kDisksLookedAt; ++d)
        if (const auto signature = platform.volumes.DiskSignature(d)) disks.push_back(Hex8(*signature));
    for (char c = 'C'; c <= 'Z'; ++c)
        if (platform.drives.DriveType(c) == kDriveFixed)
            if (const auto volume = platform.drives.Volume(c)) volumes.push_back(Hex8(volume->serial));
    const auto all = [](const std::vector<std::string>& wanted, const std::vector<std::string>& there) {
        for (const auto& w : wanted)
            if (std::find(there.begin(), there.end(), w) == there.end()) return false;
        return true;
    };
    if (all(binding.diskSignatures, disks) && all(binding.volumeSerials, volumes)) return BindingCheck::Holds;
    const bool unasked = (disks.empty() && !binding.diskSignatures.empty()) || volumes.empty();
    return unasked ? BindingCheck::Unknown : BindingCheck::Differs;
}

}  // namespace qw
