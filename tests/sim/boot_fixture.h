#pragma once
// Helpers for hand-staging simulated PCs: files put straight into a volume, and the
// stand-in payloads the boot simulator plays.
#include <fstream>
#include <sstream>
#include <string>

#include "platform/api/file_ops.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/stand_in.h"
#include "sim_fixture.h"

namespace qw::test {

// Returns a reference into the machine's profile, so the machine must outlive it. An unknown id
// throws rather than returning a null.
inline const sim::SimPartition& Volume(const sim::SimMachine& m, const std::string& volumeId) {
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions)
            if (p.volumeId == volumeId) return p;
    throw std::runtime_error("no volume " + volumeId);
}

// Writes a file into a volume (by its id, so unlettered partitions too) with attributes.
inline void PutFile(const sim::SimMachine& m, const std::string& volumeId, const std::string& path,
                    const std::string& bytes, uint32_t attributes = kAttrArchive) {
    const auto host = sim::PathInVolume(m.VolumeFolder(Volume(m, volumeId)), path);
    std::filesystem::create_directories(host.parent_path());
    // The stream is a temporary, so the file is closed before its attributes are stored.
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
    sim::StoreAttributes(m, host, attributes);
}

// A file's bytes, or "<missing>".
inline std::string FileText(const sim::SimMachine& m, const std::string& volumeId, const std::string& path) {
    const auto host = sim::PathInVolume(m.VolumeFolder(Volume(m, volumeId)), path);
    std::ifstream in(host, std::ios::binary);
    // An empty file still opens and gives "", so it differs from a missing one.
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline uint32_t FileAttributes(const sim::SimMachine& m, const std::string& volumeId, const std::string& path) {
    return sim::StoredAttributes(m, sim::PathInVolume(m.VolumeFolder(Volume(m, volumeId)), path));
}

// The values are a list of pairs, not a map, because a key such as "menu" repeats and its order
// counts.
inline std::string StandInText(const std::string& type, const std::string& name,
                               std::vector<std::pair<std::string, std::string>> values) {
    return sim::FormatStandIn({type, name, std::move(values)});
}

// RV.ima gives the PLD type; other image names give NT5.
inline std::string LoaderStandIn(const std::string& image) {
    const std::string type = image == "RV.ima" ? "PLD" : "NT5";
    return StandInText(type, "LDR",
                       {{"menu-timeout", "0"},
                        {"menu", "find --set-root --ignore-floppies --ignore-cd /" + image},
                        {"menu", "map --mem /" + image + " (fd0)"},
                        {"menu", "map --hook"},
                        {"menu", "chainloader --load-length=512 /" + image},
                        {"menu", "rootnoverify (fd0)"}});
}

inline std::string RamDiskStandIn(const std::string& kind) {
    return StandInText(kind == "one-shot" ? "NT5" : "PLD", "IMA", {{"qingwei-ramdisk", kind}});
}

inline std::string BootSectorStandIn(const std::string& loader) {
    return StandInText(loader == "RVLDR" ? "PLD" : "NT6", "MBR", {{"bootsector-loads", loader}});
}

// "青苇一键重装系统" and "青苇一键还原系统" in UTF-8 and in code page 936.
inline const std::string kReinstallTitle = "青苇一键重装系统";
inline const std::string kRestoreTitle = "青苇一键还原系统";
// The same title as kReinstallTitle, at two bytes a character.
inline const std::string kReinstallTitleCp936 = "\xC7\xE0\xCE\xAD\xD2\xBB\xBC\xFC\xD6\xD8\xD7\xB0\xCF\xB5\xCD\xB3";

}  // namespace qw::test
