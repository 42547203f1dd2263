#include "bootjob/disk_identity.h"

#include <cstdio>

namespace qw::bootjob {

namespace {

bool IsLowerHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

uint32_t Le32(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

bool IsDiskIdentity(const std::string& s) {
    if (s.rfind("mbr:", 0) == 0) return s.size() == 12 && IsLowerHex(s.substr(4));
    if (s.rfind("gpt:", 0) == 0) return IsGuidText(s.substr(4));
    return false;
}

std::string DescribeFound(const NumberedDisk& d, uint64_t offset) {
    return "disk " + (d.identity.empty() ? std::string("of unknown identity") : d.identity) + " at offset " +
           std::to_string(offset);
}

}  // namespace

bool IsGuidText(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (s[i] == '-')) return false;
        if (!dash && !IsLowerHex(std::string(1, s[i]))) return false;
    }
    return true;
}

std::string MbrDiskIdentity(uint32_t signature) {
    char t[16];
    std::snprintf(t, sizeof t, "mbr:%08x", static_cast<unsigned>(signature));
    return t;
}

std::string GuidText(const std::string& g) {
    if (g.size() != 16) return "";
    const auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(g[i])); };
    char t[40];
    // The first three fields are little-endian, the last two are bytes in order.
    std::snprintf(t, sizeof t, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b(3), b(2), b(1),
                  b(0), b(5), b(4), b(7), b(6), b(8), b(9), b(10), b(11), b(12), b(13), b(14), b(15));
    return t;
}

std::string GptDiskIdentity(const std::string& g) {
    const std::string text = GuidText(g);
    return text.empty() ? "" : "gpt:" + text;
}

std::string PartitionIdentityText(const PartitionIdentity& id) { return id.disk + "@" + std::to_string(id.offset); }

std::optional<PartitionIdentity> ParsePartitionIdentity(const std::string& text) {
    const auto at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    PartitionIdentity id;
    id.disk = text.substr(0, at);
    const std::string offset = text.substr(at + 1);
    if (!IsDiskIdentity(id.disk)) return std::nullopt;
    // Up to 19 digits fit in 64 bits; no sign, no leading zero but for 0 itself.
    if (offset.empty() || offset.size() > 19 || offset.find_first_not_of("0123456789") != std::string::npos ||
        (offset.size() > 1 && offset[0] == '0'))
        return std::nullopt;
    id.offset = std::stoull(offset);
    return id;
}

std::string ImageDigestText(const std::string& sha256Hex) { return "sha256:" + sha256Hex; }

std::optional<std::string> ParseImageDigest(const std::string& text) {
    if (text.rfind("sha256:", 0) != 0) return std::nullopt;
    const std::string hex = text.substr(7);
    if (hex.size() != 64 || !IsLowerHex(hex)) return std::nullopt;
    return hex;
}

bool IsProtectiveMbr(const std::string& s) {
    if (s.size() < 512 || static_cast<uint8_t>(s[510]) != 0x55 || static_cast<uint8_t>(s[511]) != 0xAA) return false;
    for (std::size_t e = 0; e < 4; ++e)
        if (static_cast<uint8_t>(s[446 + e * 16 + 4]) == 0xEE) return true;
    return false;
}

std::string DiskIdentityOfSectors(const std::string& sector0, const std::string& gptHeader) {
    if (sector0.size() < 512 || static_cast<uint8_t>(sector0[510]) != 0x55 || static_cast<uint8_t>(sector0[511]) != 0xAA)
        return "";
    if (IsProtectiveMbr(sector0)) {
        if (gptHeader.size() < 72 || gptHeader.compare(0, 8, "EFI PART") != 0) return "";
        return GptDiskIdentity(gptHeader.substr(56, 16));
    }
    return MbrDiskIdentity(Le32(sector0, 440));
}

std::optional<PartitionIndex> ResolveIdentifiedRef(const std::vector<NumberedDisk>& disks, int disk, int partition,
                                                   bool noUsb, const PartitionIdentity& id, bool byIdentity,
                                                   std::string& why) {
    const std::string ref = std::to_string(disk) + ":" + std::to_string(partition);
    const auto at = ResolveGhostRef(disks, disk, partition, noUsb);
    // Where the firmware gives no disk order (UEFI) the number is only Windows' guess: an
    // identity that exactly one disk carries names the disk, and the offset the partition,
    // whatever the number says.
    if (byIdentity && (!at || disks[at->disk].identity != id.disk || disks[at->disk].partitionOffsets[at->partition] != id.offset)) {
        std::optional<PartitionIndex> found;
        int carriers = 0;
        for (std::size_t d = 0; d < disks.size(); ++d) {
            if (disks[d].identity != id.disk || (noUsb && disks[d].usb)) continue;
            ++carriers;
            for (std::size_t p = 0; p < disks[d].partitionOffsets.size(); ++p)
                if (disks[d].partitionOffsets[p] == id.offset) found = PartitionIndex{d, p};
        }
        if (carriers > 1) {
            why = "two disks carry the identity " + id.disk + "; the partition " + ref + " cannot be told apart";
            return std::nullopt;
        }
        if (found) return found;
    }
    if (!at) {
        why = "there is no partition " + ref + " (the job names " + PartitionIdentityText(id) + ")";
        return std::nullopt;
    }
    const NumberedDisk& d = disks[at->disk];
    const uint64_t offset = d.partitionOffsets[at->partition];
    if (d.identity != id.disk || offset != id.offset) {
        why = "the partition " + ref + " is on " + DescribeFound(d, offset) + ", not the job's " + id.disk +
              " at offset " + std::to_string(id.offset);
        return std::nullopt;
    }
    // Two disks with one identity cannot be told apart: the number may have named either.
    for (std::size_t other = 0; other < disks.size(); ++other)
        if (other != at->disk && disks[other].identity == d.identity && (!noUsb || !disks[other].usb)) {
            why = "two disks carry the identity " + d.identity + "; the partition " + ref + " cannot be told apart";
            return std::nullopt;
        }
    return at;
}

}  // namespace qw::bootjob
