#include "boottime/windows_letters.h"

#include <cstdio>

#include "boottime/regf.h"
#include "boottime/volume_paths.h"

namespace qw::boottime {

namespace {

uint64_t Le(const std::string& s, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

}  // namespace

std::string GuidText(const unsigned char* b) {
    char t[40];
    std::snprintf(t, sizeof t, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[3], b[2], b[1],
                  b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return t;
}

std::map<char, std::pair<size_t, size_t>> LettersFromHive(const std::string& hive, const std::vector<DiskInfo>& disks) {
    std::map<char, std::pair<size_t, size_t>> out;
    const auto values = ReadHiveKeyValues(hive, "MountedDevices");
    if (!values) return out;
    const std::string prefix = "\\dosdevices\\";
    for (const auto& v : *values) {
        const std::string name = LowerAscii(v.name);
        if (name.size() != prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != ':')
            continue;
        const char letter = static_cast<char>(name[prefix.size()] - 'a' + 'A');
        if (letter < 'C' || letter > 'Z') continue;
        for (size_t d = 0; d < disks.size(); ++d)
            for (size_t p = 0; p < disks[d].partitions.size(); ++p) {
                const DiskInfo& disk = disks[d];
                const PartitionInfo& part = disk.partitions[p];
                const bool mbr = v.data.size() == 12 && !disk.gpt && Le(v.data, 0, 4) == disk.mbrSignature &&
                                 Le(v.data, 4, 8) == part.offset;
                const bool gpt = v.data.size() == 24 && v.data.compare(0, 8, "DMIO:ID:") == 0 && !part.gptGuid.empty() &&
                                 GuidText(reinterpret_cast<const unsigned char*>(v.data.data() + 8)) == part.gptGuid;
                if (mbr || gpt) out[letter] = {d, p};
            }
    }
    return out;
}

void ReadWindowsLetters(Volume& v, const std::vector<DiskInfo>& disks, size_t disk, size_t partition,
                        WindowsLetters& out, BootLog& log) {
    const auto path = FindOnVolume(v, "\\Windows\\System32\\config\\SYSTEM");
    if (!path) return;
    std::string hive;
    const std::string where = disks[disk].partitions[partition].device;
    if (!v.Read(*path, hive)) {
        log.Line("cannot read the registry of the Windows on " + where + ": " + v.LastError());
        return;
    }
    const auto letters = LettersFromHive(hive, disks);
    bool self = false;
    for (const auto& [l, at] : letters) self |= at == std::pair{disk, partition};
    if (!self) {
        log.Line("the registry of the Windows on " + where + " names no letter for its own partition; not used");
        return;
    }
    out.found = true;
    out.byPartition = letters;
    std::string shown;
    for (const auto& [l, at] : letters)
        shown += std::string(" ") + l + ":=" + disks[at.first].partitions[at.second].device;
    log.Line("Windows drive letters from the registry on " + where + ":" + shown);
}

}  // namespace qw::boottime
