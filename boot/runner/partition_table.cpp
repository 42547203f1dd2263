#include "partition_table.h"

#include <algorithm>
#include <set>

#include "boottime/windows_letters.h"

namespace qw::boottime {

namespace {

constexpr int kMaxLogical = 128;
constexpr uint32_t kMaxGptEntries = 1024;

uint64_t Le(const std::string& s, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

bool Extended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool BootSignature(const std::string& s) {
    return s.size() >= 512 && static_cast<uint8_t>(s[510]) == 0x55 && static_cast<uint8_t>(s[511]) == 0xAA;
}

void ReadGpt(const SectorReader& read, uint32_t sectorSize, PartitionTable& t) {
    std::string header;
    if (!read(1, 1, header) || header.size() < 92 || header.compare(0, 8, "EFI PART") != 0) {
        t.error = "protective MBR without a GPT header";
        return;
    }
    const uint64_t entriesLba = Le(header, 0x48, 8);
    const uint32_t count = static_cast<uint32_t>(Le(header, 0x50, 4));
    const uint32_t size = static_cast<uint32_t>(Le(header, 0x54, 4));
    if (count > kMaxGptEntries || size < 128 || size > 4096 || size % 8) {
        t.error = "GPT header with a bad entry array";
        return;
    }
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    const uint32_t sectors = static_cast<uint32_t>((bytes + sectorSize - 1) / sectorSize);
    std::string array;
    if (sectors && (!read(entriesLba, sectors, array) || array.size() < bytes)) {
        t.error = "cannot read the GPT entries";
        return;
    }
    t.valid = true;
    t.gpt = true;
    t.gptDiskGuid = GuidText(reinterpret_cast<const unsigned char*>(header.data() + 56));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i) * size;
        if (array.compare(at, 16, std::string(16, '\0')) == 0) continue;  // unused entry
        TableEntry e;
        e.firstLba = Le(array, at + 32, 8);
        const uint64_t last = Le(array, at + 40, 8);
        if (last < e.firstLba) continue;
        e.sectors = last - e.firstLba + 1;
        e.gptGuid = GuidText(reinterpret_cast<const unsigned char*>(array.data() + at + 16));
        t.entries.push_back(e);
    }
}

void ReadLogical(const SectorReader& read, uint64_t extendedStart, PartitionTable& t) {
    std::set<uint64_t> seen;
    uint64_t ebr = extendedStart;
    for (int n = 0; n < kMaxLogical; ++n) {
        std::string s;
        if (!seen.insert(ebr).second) {
            t.error = "the extended partition's chain loops";
            return;
        }
        if (!read(ebr, 1, s) || !BootSignature(s)) {
            t.error = "a broken link in the extended partition's chain";
            return;
        }
        const uint8_t type = static_cast<uint8_t>(s[446 + 4]);
        const uint64_t rel = Le(s, 446 + 8, 4), count = Le(s, 446 + 12, 4);
        if (type != 0 && count != 0) t.entries.push_back({ebr + rel, count, type, "", true});
        const uint8_t nextType = static_cast<uint8_t>(s[462 + 4]);
        const uint64_t next = Le(s, 462 + 8, 4);
        if (!Extended(nextType) || next == 0) return;
        ebr = extendedStart + next;
    }
    t.error = "more than " + std::to_string(kMaxLogical) + " logical partitions";
}

}  // namespace

PartitionTable ReadPartitionTable(const SectorReader& read, uint32_t sectorSize) {
    PartitionTable t;
    std::string mbr;
    if (sectorSize < 512 || !read(0, 1, mbr) || mbr.size() < 512) {
        t.error = "cannot read sector 0";
        return t;
    }
    if (!BootSignature(mbr)) {
        t.error = "no partition table";
        return t;
    }
    t.mbrSignature = static_cast<uint32_t>(Le(mbr, 440, 4));
    for (int i = 0; i < 4; ++i)
        if (static_cast<uint8_t>(mbr[446 + i * 16 + 4]) == 0xEE) {
            ReadGpt(read, sectorSize, t);
            std::stable_sort(t.entries.begin(), t.entries.end(),
                             [](const TableEntry& a, const TableEntry& b) { return a.firstLba < b.firstLba; });
            return t;
        }
    t.valid = true;
    std::vector<uint64_t> extended;
    for (int i = 0; i < 4; ++i) {
        const size_t at = 446 + i * 16;
        const uint8_t type = static_cast<uint8_t>(mbr[at + 4]);
        const uint64_t first = Le(mbr, at + 8, 4), count = Le(mbr, at + 12, 4);
        if (type == 0 || count == 0) continue;
        if (Extended(type))
            extended.push_back(first);
        else
            t.entries.push_back({first, count, type, "", false});
    }
    for (uint64_t e : extended) ReadLogical(read, e, t);
    std::stable_sort(t.entries.begin(), t.entries.end(),
                     [](const TableEntry& a, const TableEntry& b) { return a.firstLba < b.firstLba; });
    return t;
}

}  // namespace qw::boottime
