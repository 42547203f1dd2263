// Reading a machine profile (JSON) into a SimProfile, with errors that name the
// file and the problem.
#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "bootjob/disk_identity.h"
#include "inspect/registry_path.h"
#include "platform/api/drives.h"
#include "platform/api/volumes.h"
#include "platform/sim/json_limits.h"
#include "platform/sim/profile_values.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_volumes.h"
#include "util/text.h"

namespace qw::sim {

namespace {

using nlohmann::json;

using profile::Bytes;
using profile::Fail;
using profile::Whole;
using profile::WholeOr;

constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kUint32 = 0xFFFFFFFF;

char Letter(const json& v, const std::string& where, const std::string& source) {
    if (!v.is_string() || v.get<std::string>().size() != 1) Fail(source, where + ": letter must be one character");
    const char c = ToUpperAscii(v.get<std::string>()[0]);
    if (c < 'C' || c > 'Z') Fail(source, where + ": letter must be C to Z");
    return c;
}

uint32_t RegType(const json& t, const std::string& where, const std::string& source) {
    if (t.is_number()) return static_cast<uint32_t>(Whole(t, where + ": type", 0, kUint32, source));
    static const std::map<std::string, uint32_t> names = {
        {"REG_SZ", kRegSz}, {"REG_EXPAND_SZ", kRegExpandSz}, {"REG_BINARY", kRegBinary},
        {"REG_DWORD", kRegDword}, {"REG_MULTI_SZ", kRegMultiSz}};
    if (t.is_string())
        if (const auto it = names.find(t.get<std::string>()); it != names.end()) return it->second;
    Fail(source, "unknown registry value type " + t.dump());
}

std::string Dword(uint32_t v) {
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return d;
}

std::string FromHex(const std::string& hex, const std::string& source) {
    std::string out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2) Fail(source, "registry hex data has an odd number of digits");
    for (size_t i = 0; i < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// A value is a text (REG_SZ with its terminating NUL), a number (REG_DWORD) or an
// object {"type", "data" | "hex", "terminated"} for anything else.
RegValue ParseRegValue(const json& v, const std::string& where, const std::string& source) {
    if (v.is_string()) return {kRegSz, v.get<std::string>() + '\0'};
    if (v.is_number()) return {kRegDword, Dword(static_cast<uint32_t>(Whole(v, where, 0, kUint32, source)))};
    if (!v.is_object() || !v.contains("type")) Fail(source, where + ": a value is a text, a number or an object with a type");
    RegValue out{RegType(v.at("type"), where, source), {}};
    if (v.contains("hex")) {
        out.data = FromHex(v.at("hex").get<std::string>(), source);
    } else if (out.type == kRegDword) {
        if (!v.contains("data") || !v.at("data").is_number()) Fail(source, where + ": REG_DWORD data must be a number");
        out.data = Dword(static_cast<uint32_t>(Whole(v.at("data"), where + ": data", 0, kUint32, source)));
    } else {
        if (!v.contains("data") || !v.at("data").is_string()) Fail(source, where + ": data must be a text");
        out.data = v.at("data").get<std::string>();
        if (v.value("terminated", true)) out.data += '\0';
    }
    return out;
}

void ParseWindows(const json& w, SimProfile& p, const std::string& source) {
    if (!w.is_object()) Fail(source, "windows must be an object (the version record)");
    if (w.value("version_query_fails", false)) return;
    VersionRecord v;
    for (const char* k : {"major", "minor"})
        if (!w.contains(k) || !w.at(k).is_number()) Fail(source, std::string("windows.") + k + " must be a number");
    v.major = static_cast<uint32_t>(Whole(w.at("major"), "windows.major", 0, kUint32, source));
    v.minor = static_cast<uint32_t>(Whole(w.at("minor"), "windows.minor", 0, kUint32, source));
    v.build = static_cast<uint32_t>(WholeOr(w, "build", 0, "windows", 0, kUint32, source));
    v.productType = static_cast<uint8_t>(WholeOr(w, "product_type", 1, "windows", 0, 255, source));
    v.suiteMask = static_cast<uint16_t>(WholeOr(w, "suite_mask", 0, "windows", 0, 65535, source));
    p.version = v;
}

// A GUID given as text in either case, kept in the lower-case GUID text; a GUID of zeros
// names nothing (an unused table entry), so it is refused too. GPT disks only.
std::optional<std::string> GuidKey(const json& j, const char* key, const SimDisk& disk, const std::string& where,
                                   const std::string& source) {
    if (!j.contains(key)) return std::nullopt;
    if (disk.style != "gpt") Fail(source, where + ": " + key + " is for GPT disks only");
    const json& v = j.at(key);
    const std::string text = v.is_string() ? ToLowerAscii(v.get<std::string>()) : "";
    if (!bootjob::IsGuidText(text) || text == "00000000-0000-0000-0000-000000000000")
        Fail(source, where + ": " + key + " must be a GUID such as " + kGptTypeBasicData + " (not zeros, no braces)");
    return text;
}

void ParsePartition(const json& pj, SimDisk& disk, uint32_t place, int64_t& next, const std::string& source) {
    const std::string where = "disk " + std::to_string(disk.number) + " partition " + std::to_string(place);
    if (!pj.is_object()) Fail(source, where + " must be an object");
    SimPartition part;
    part.number = static_cast<uint32_t>(WholeOr(pj, "number", place, where, 1, 128, source));
    part.volumeId = "disk" + std::to_string(disk.number) + "p" + std::to_string(part.number);
    if (pj.contains("letter") && !pj.at("letter").is_null()) part.letter = Letter(pj.at("letter"), where, source);
    part.length = Bytes(pj, "size", where, source).value_or(10 * kGiB);
    if (part.length <= 0) Fail(source, where + ": size must be more than 0");
    part.offset = WholeOr(pj, "offset", next, where, 0, profile::kMaxBytes, source);
    if (part.offset > profile::kMaxBytes)
        Fail(source, where + ": offset must be a whole number from 0 to " + std::to_string(profile::kMaxBytes) +
                         " (it follows the partition before)");
    next = part.offset + part.length;  // both below 2^50: no overflow
    part.freeBytes = static_cast<uint64_t>(Bytes(pj, "free", where, source).value_or(part.length / 2));
    if (part.freeBytes > static_cast<uint64_t>(part.length)) Fail(source, where + ": free space exceeds the size");
    part.fileSystem = pj.value("filesystem", std::string("NTFS"));
    part.label = pj.value("label", std::string());
    part.active = pj.value("active", false);
    part.windows = pj.value("windows", false);
    part.bitlocker = pj.value("bitlocker", false);
    part.typeGuid = GuidKey(pj, "type_guid", disk, where, source).value_or("");
    part.partitionGuid = GuidKey(pj, "partition_guid", disk, where, source);
    disk.partitions.push_back(part);
}

// No PC has two partitions with one number on a disk, or partitions that overlap.
void CheckLayout(const SimDisk& disk, const std::string& source) {
    const std::string where = "disk " + std::to_string(disk.number);
    std::map<uint32_t, int> numbers;
    for (const auto& p : disk.partitions)
        if (numbers[p.number]++) Fail(source, where + ": partition number " + std::to_string(p.number) + " used twice");
    std::vector<const SimPartition*> byOffset;
    for (const auto& p : disk.partitions) byOffset.push_back(&p);
    std::sort(byOffset.begin(), byOffset.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
    for (size_t i = 1; i < byOffset.size(); ++i)
        if (byOffset[i - 1]->offset + byOffset[i - 1]->length > byOffset[i]->offset)
            Fail(source, where + ": partitions " + std::to_string(byOffset[i - 1]->number) + " and " +
                             std::to_string(byOffset[i]->number) + " overlap");
}

void ParseDisks(const json& disks, SimProfile& p, const std::string& source) {
    if (!disks.is_array()) Fail(source, "disks must be a list");
    uint32_t diskNumber = 0;
    for (const auto& d : disks) {
        SimDisk disk;
        disk.number = diskNumber++;
        const std::string where = "disk " + std::to_string(disk.number);
        if (!d.is_object()) Fail(source, where + " must be an object");
        disk.bus = ToLowerAscii(d.value("bus", std::string("sata")));
        // A misspelt name would make a disk of unknown bus without a word.
        if (BusNumber(disk.bus) == 0) Fail(source, where + ": bus must be ata, sata, scsi, nvme or usb");
        disk.style = ToLowerAscii(d.value("style", std::string("mbr")));
        disk.removable = d.value("removable", false);
        disk.mbrCode = ToLowerAscii(d.value("mbr_code", std::string("windows")));
        if (disk.style != "mbr" && disk.style != "gpt") Fail(source, "disk style must be mbr or gpt");
        if (disk.mbrCode != "windows" && disk.mbrCode != "foreign") Fail(source, "disk mbr_code must be windows or foreign");
        if (d.contains("signature")) {
            const json& sig = d.at("signature");
            const std::string text = sig.is_string() ? sig.get<std::string>() : "";
            if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Fail(source, where + ": signature must be 8 hex digits");
            disk.signature = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        }
        disk.gptDiskGuid = GuidKey(d, "gpt_disk_guid", disk, where, source);
        int64_t next = WholeOr(d, "first_offset", 1048576, where, 0, profile::kMaxBytes, source);
        const json& parts = d.contains("partitions") ? d.at("partitions") : json::array();
        if (!parts.is_array()) Fail(source, where + ": partitions must be a list");
        uint32_t place = 1;
        for (const auto& pj : parts) ParsePartition(pj, disk, place++, next, source);
        CheckLayout(disk, source);
        p.disks.push_back(disk);
    }
}

void ParseRegistry(const json& reg, SimProfile& p, const std::string& source) {
    if (!reg.is_object()) Fail(source, "registry must be an object of keys");
    for (const auto& [key, values] : reg.items()) {
        if (!ParseRegPath(key).ok) Fail(source, "registry key \"" + key + "\" does not start with a root key name");
        if (!values.is_object()) Fail(source, "registry key \"" + key + "\" must hold an object of values");
        auto& out = p.registry[key];
        for (const auto& [name, v] : values.items()) out[name] = ParseRegValue(v, key + "\\" + name, source);
    }
}

// True when a partition of the disk is given the EFI system partition's type.
bool TypesAnEsp(const SimDisk& d) {
    for (const auto& part : d.partitions)
        if (part.typeGuid == kGptTypeEfiSystem) return true;
    return false;
}

// Fills in which partition holds Windows (default: the SystemDrive letter's), the boot
// disk (default: the Windows disk) and its active partition (default: its first, or on a
// UEFI PC the EFI system partition the profile types), and the GPT partitions' types.
void ResolveBootLayout(SimProfile& p, bool bootDiskGiven, const std::string& source) {
    SimPartition* windows = nullptr;
    for (auto& d : p.disks) {
        int active = 0;
        for (auto& part : d.partitions) {
            active += part.active;
            if (!part.windows) continue;
            if (windows) Fail(source, "only one partition can be marked windows");
            windows = &part;
        }
        if (active > 1) Fail(source, "disk " + std::to_string(d.number) + ": only one partition can be active");
    }
    if (!windows) {
        std::string systemDrive;
        for (const auto& [k, v] : p.environment)
            if (EqualsIgnoreAsciiCase(k, "SystemDrive")) systemDrive = v;
        for (auto& d : p.disks)
            for (auto& part : d.partitions)
                if (!windows && !systemDrive.empty() && part.letter == ToUpperAscii(systemDrive[0])) windows = &part;
        if (windows) windows->windows = true;
    }
    if (!bootDiskGiven && windows)
        for (const auto& d : p.disks)
            for (const auto& part : d.partitions)
                if (&part == windows) p.bootDisk = d.number;
    const bool uefi = p.firmware == Firmware::Uefi;
    for (auto& d : p.disks) {
        if (d.number != p.bootDisk || d.partitions.empty()) continue;
        bool any = false;
        for (const auto& part : d.partitions) any |= part.active;
        if (any) continue;
        auto first = d.partitions.end();
        for (auto it = d.partitions.begin(); it != d.partitions.end(); ++it) {
            // A UEFI PC's firmware starts the partition of the EFI system partition's type.
            const bool candidate = !(uefi && d.style == "gpt" && TypesAnEsp(d)) || it->typeGuid == kGptTypeEfiSystem;
            if (candidate && (first == d.partitions.end() || it->offset < first->offset)) first = it;
        }
        first->active = true;
    }
    // A GPT partition without a type of its own is basic data, but for the one a UEFI PC's
    // profile marks active (or leaves its boot disk's first) where the disk types no EFI
    // system partition itself: that one is the EFI system partition, as it always meant.
    for (auto& d : p.disks) {
        if (d.style != "gpt") continue;
        const bool legacyEsp = uefi && !TypesAnEsp(d);
        for (auto& part : d.partitions)
            if (part.typeGuid.empty()) part.typeGuid = legacyEsp && part.active ? kGptTypeEfiSystem : kGptTypeBasicData;
    }
}

// The folders, files and attributes `Create` puts on the volumes: full Windows paths on a
// drive of this machine, each named in its error.
void ParseContent(const json& j, SimProfile& p, const std::string& source) {
    const auto checkPath = [&](const std::string& key, const std::string& path) {
        const std::string where = key + ": \"" + profile::Printable(path) + "\"";
        if (const std::string problem = profile::WindowsPathProblem(path); !problem.empty())
            Fail(source, where + " " + problem);
        const char letter = ToUpperAscii(path[0]);
        bool volume = false;
        for (const auto& d : p.disks)
            for (const auto& part : d.partitions) volume |= part.letter == letter;
        for (const auto& o : p.otherDrives) volume |= o.letter == letter && o.media;
        if (!volume) Fail(source, where + " is on no volume of this machine");
        return where;
    };
    try {
        if (j.contains("folders")) {
            if (!j.at("folders").is_array()) Fail(source, "folders must be a list of Windows paths");
            for (const auto& f : j.at("folders")) {
                if (!f.is_string()) Fail(source, "folders: each folder is a text");
                checkPath("folders", f.get<std::string>());
                p.folders.push_back(f.get<std::string>());
            }
        }
        if (j.contains("junctions")) {
            if (!j.at("junctions").is_object())
                Fail(source, "junctions must be an object of Windows path -> Windows path of its target");
            for (const auto& [path, v] : j.at("junctions").items()) {
                const std::string where = checkPath("junctions", path);
                if (!v.is_string()) Fail(source, where + " must name its target as a text");
                checkPath("junctions", v.get<std::string>());
                p.junctions.emplace_back(path, v.get<std::string>());
            }
        }
        for (const char* key : {"files", "attributes"}) {
            if (!j.contains(key)) continue;
            if (!j.at(key).is_object()) Fail(source, std::string(key) + " must be an object of Windows path -> text");
            for (const auto& [path, v] : j.at(key).items()) {
                const std::string where = checkPath(key, path);
                if (!v.is_string()) Fail(source, where + " must be a text");
                (std::string(key) == "files" ? p.files : p.attributes).emplace_back(path, v.get<std::string>());
            }
        }
    } catch (const json::exception& e) {
        Fail(source, std::string("unexpected value (") + e.what() + ")");
    }
}

}  // namespace

SimProfile ParseProfile(const std::string& jsonText, const std::string& source) {
    if (JsonTooDeep(jsonText))
        Fail(source, "not valid JSON (nested deeper than " + std::to_string(kMaxJsonDepth) + " levels)");
    json j;
    try {
        j = json::parse(jsonText);
    } catch (const json::exception& e) {  // a syntax error, or a number beyond a double's range
        Fail(source, std::string("not valid JSON (") + e.what() + ")");
    }
    if (!j.is_object()) Fail(source, "a profile is a JSON object");
    SimProfile p;
    try {
        p.description = j.value("description", std::string());
        if (!j.contains("windows")) Fail(source, "missing \"windows\" (the version record)");
        ParseWindows(j.at("windows"), p, source);
        p.processorArchitecture = static_cast<uint16_t>(WholeOr(j, "processor_architecture", 0, "", 0, 65535, source));
        if (j.contains("native_architecture") && !j.at("native_architecture").is_null())
            p.nativeArchitecture =
                static_cast<uint16_t>(Whole(j.at("native_architecture"), "native_architecture", 0, 65535, source));
        if (j.contains("wow64") && !j.at("wow64").is_null()) p.wow64 = j.at("wow64").get<bool>();
        p.serverR2 = static_cast<int>(WholeOr(j, "server_r2", 0, "", INT32_MIN, INT32_MAX, source));
        p.threadLocale = static_cast<uint32_t>(WholeOr(j, "thread_locale", 2052, "", 0, kUint32, source));
        const std::string fw = j.value("firmware", std::string("bios"));
        if (fw != "bios" && fw != "uefi") Fail(source, "firmware must be bios or uefi");
        p.firmware = fw == "uefi" ? Firmware::Uefi : Firmware::Bios;
        p.secureBoot = j.value("secure_boot", true);
        if (j.contains("uefi_db")) {
            const json& db = j.at("uefi_db");
            if (!db.is_array()) Fail(source, "uefi_db must list certificate names");
            p.uefiDb.clear();
            for (const auto& c : db) {
                if (!c.is_string() || c.get<std::string>().empty()) Fail(source, "uefi_db must list certificate names");
                p.uefiDb.push_back(c.get<std::string>());
            }
        }
        const json env = j.value("environment", json::object());
        for (const auto& [k, v] : env.items()) p.environment[k] = v.get<std::string>();
        p.currentDirectory = j.value("current_directory", std::string("C:\\"));
        p.programPath = j.value("program", std::string("C:\\青苇\\qingwei.exe"));
        p.programArguments = j.value("arguments", std::vector<std::string>{});
        ParseRegistry(j.value("registry", json::object()), p, source);
        ParseDisks(j.value("disks", json::array()), p, source);
        for (const auto& o : j.value("other_drives", json::array())) {
            static const std::map<std::string, uint32_t> kinds = {
                {"removable", kDriveRemovable}, {"cdrom", kDriveCdrom}, {"remote", kDriveRemote}, {"ramdisk", kDriveRamdisk}};
            const auto kind = kinds.find(o.value("type", std::string()));
            if (kind == kinds.end()) Fail(source, "other_drives type must be removable, cdrom, remote or ramdisk");
            SimOtherDrive drive;
            drive.letter = Letter(o.at("letter"), "other_drives", source);
            drive.type = kind->second;
            if (o.contains("media") && !o.at("media").is_null() && o.at("media") != false) {
                if (kind->second != kDriveCdrom) Fail(source, "other_drives media is for cdrom drives");
                const json media = o.at("media").is_object() ? o.at("media") : json::object();
                drive.media = true;
                drive.mediaLabel = media.value("label", std::string());
                drive.mediaBytes =
                    static_cast<uint64_t>(Bytes(media, "size", "other_drives media", source).value_or(4 * kGiB));
            }
            p.otherDrives.push_back(drive);
        }
        p.bootFiles = j.value("boot_files", true);
        if (j.contains("boot_disk")) {
            if (p.disks.empty()) Fail(source, "boot_disk must be the number of a listed disk");
            p.bootDisk = static_cast<uint32_t>(Whole(j.at("boot_disk"), "boot_disk (the number of a listed disk)", 0,
                                                     static_cast<int64_t>(p.disks.size()) - 1, source));
        }
        // The BIOS may count the disks in another order than Windows does.
        bool bootDiskGiven = j.contains("boot_disk");
        if (j.contains("firmware_order")) {
            const json& order = j.at("firmware_order");
            if (!order.is_array() || order.size() != p.disks.size())
                Fail(source, "firmware_order must list every disk's number once");
            std::vector<bool> seen(p.disks.size(), false);
            for (const auto& n : order) {
                const auto d = static_cast<uint32_t>(Whole(n, "firmware_order (disk numbers)", 0,
                                                           static_cast<int64_t>(p.disks.size()) - 1, source));
                if (seen[d]) Fail(source, "firmware_order must list every disk's number once");
                seen[d] = true;
                p.firmwareOrder.push_back(d);
            }
            if (bootDiskGiven && p.firmwareOrder.front() != p.bootDisk)
                Fail(source, "firmware_order must start with boot_disk");
            p.bootDisk = p.firmwareOrder.front();
            bootDiskGiven = true;
        }
        ResolveBootLayout(p, bootDiskGiven, source);
    } catch (const json::exception& e) {
        Fail(source, std::string("unexpected value (") + e.what() + ")");
    }
    // Windows keeps the number of disks here; the drive mapping reads it. "disk_count" gives
    // the value apart from the disks (null: the value is missing), as a stale system can.
    const std::string enumKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum";
    const json count = j.contains("disk_count") ? j.at("disk_count") : json(p.disks.size());
    if (!count.is_null() && !count.is_number_unsigned()) Fail(source, "disk_count must be a whole number or null");
    if (!count.is_null() && count.get<uint64_t>() > 0xFFFFFFFFull) Fail(source, "disk_count must fit 32 bits");
    if (!count.is_null() && !p.registry[enumKey].count("Count"))
        p.registry[enumKey]["Count"] = {kRegDword, Dword(count.get<uint32_t>())};
    // Letters must be unique across disks and other drives.
    std::map<char, int> seen;
    for (const auto& d : p.disks)
        for (const auto& part : d.partitions)
            if (part.letter && seen[part.letter]++) Fail(source, std::string("drive letter ") + part.letter + ": used twice");
    for (const auto& o : p.otherDrives)
        if (seen[o.letter]++) Fail(source, std::string("drive letter ") + o.letter + ": used twice");
    ParseContent(j, p, source);
    return p;
}

}  // namespace qw::sim
