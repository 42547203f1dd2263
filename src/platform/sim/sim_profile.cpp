// Reading a machine profile (JSON) into a SimProfile, with errors that name the
// file and the problem.
#include <nlohmann/json.hpp>

#include "inspect/registry_path.h"
#include "platform/api/drives.h"
#include "platform/sim/sim_machine.h"
#include "util/text.h"

namespace qw::sim {

namespace {

using nlohmann::json;

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

[[noreturn]] void Fail(const std::string& source, const std::string& problem) {
    throw MachineError(source + ": " + problem);
}

// Reads a byte count from "<name>_bytes" or "<name>_gb" (GiB, fractions allowed).
std::optional<uint64_t> Bytes(const json& j, const std::string& name, const std::string& source) {
    if (j.contains(name + "_bytes")) {
        const auto& v = j.at(name + "_bytes");
        if (!v.is_number_unsigned()) Fail(source, name + "_bytes must be a non-negative integer");
        return v.get<uint64_t>();
    }
    if (j.contains(name + "_gb")) {
        const auto& v = j.at(name + "_gb");
        if (!v.is_number() || v.get<double>() < 0) Fail(source, name + "_gb must be a non-negative number");
        return static_cast<uint64_t>(v.get<double>() * kGiB);
    }
    return std::nullopt;
}

char Letter(const json& v, const std::string& where, const std::string& source) {
    if (!v.is_string() || v.get<std::string>().size() != 1) Fail(source, where + ": letter must be one character");
    const char c = ToUpperAscii(v.get<std::string>()[0]);
    if (c < 'C' || c > 'Z') Fail(source, where + ": letter must be C to Z");
    return c;
}

uint32_t RegType(const json& t, const std::string& source) {
    if (t.is_number_unsigned()) return t.get<uint32_t>();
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
    if (v.is_number_unsigned()) return {kRegDword, Dword(v.get<uint32_t>())};
    if (!v.is_object() || !v.contains("type")) Fail(source, where + ": a value is a text, a number or an object with a type");
    RegValue out{RegType(v.at("type"), source), {}};
    if (v.contains("hex")) {
        out.data = FromHex(v.at("hex").get<std::string>(), source);
    } else if (out.type == kRegDword) {
        if (!v.contains("data") || !v.at("data").is_number_unsigned()) Fail(source, where + ": REG_DWORD data must be a number");
        out.data = Dword(v.at("data").get<uint32_t>());
    } else {
        if (!v.contains("data") || !v.at("data").is_string()) Fail(source, where + ": data must be a text");
        out.data = v.at("data").get<std::string>();
        if (v.value("terminated", true)) out.data += '\0';
    }
    return out;
}

void ParseWindows(const json& w, SimProfile& p, const std::string& source) {
    if (w.value("version_query_fails", false)) return;
    VersionRecord v;
    for (const char* k : {"major", "minor"})
        if (!w.contains(k) || !w.at(k).is_number_unsigned()) Fail(source, std::string("windows.") + k + " must be a number");
    v.major = w.at("major").get<uint32_t>();
    v.minor = w.at("minor").get<uint32_t>();
    v.build = w.value("build", 0u);
    v.productType = static_cast<uint8_t>(w.value("product_type", 1u));
    v.suiteMask = static_cast<uint16_t>(w.value("suite_mask", 0u));
    p.version = v;
}

void ParseDisks(const json& disks, SimProfile& p, const std::string& source) {
    if (!disks.is_array()) Fail(source, "disks must be a list");
    uint32_t diskNumber = 0;
    for (const auto& d : disks) {
        SimDisk disk;
        disk.number = diskNumber++;
        disk.bus = ToLowerAscii(d.value("bus", std::string("sata")));
        disk.style = ToLowerAscii(d.value("style", std::string("mbr")));
        disk.removable = d.value("removable", false);
        disk.mbrCode = ToLowerAscii(d.value("mbr_code", std::string("windows")));
        if (disk.style != "mbr" && disk.style != "gpt") Fail(source, "disk style must be mbr or gpt");
        if (disk.mbrCode != "windows" && disk.mbrCode != "foreign") Fail(source, "disk mbr_code must be windows or foreign");
        int64_t next = static_cast<int64_t>(d.value("first_offset", 1048576ull));
        uint32_t number = 1;
        for (const auto& pj : d.value("partitions", json::array())) {
            const std::string where = "disk " + std::to_string(disk.number) + " partition " + std::to_string(number);
            SimPartition part;
            part.number = pj.value("number", number);
            ++number;
            part.volumeId = "disk" + std::to_string(disk.number) + "p" + std::to_string(part.number);
            if (pj.contains("letter") && !pj.at("letter").is_null()) part.letter = Letter(pj.at("letter"), where, source);
            part.length = static_cast<int64_t>(Bytes(pj, "size", source).value_or(static_cast<uint64_t>(10 * kGiB)));
            part.offset = pj.contains("offset") ? pj.at("offset").get<int64_t>() : next;
            next = part.offset + part.length;
            part.freeBytes = Bytes(pj, "free", source).value_or(static_cast<uint64_t>(part.length) / 2);
            if (part.freeBytes > static_cast<uint64_t>(part.length)) Fail(source, where + ": free space exceeds the size");
            part.fileSystem = pj.value("filesystem", std::string("NTFS"));
            part.label = pj.value("label", std::string());
            part.active = pj.value("active", false);
            part.windows = pj.value("windows", false);
            disk.partitions.push_back(part);
        }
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

// Fills in which partition holds Windows (default: the SystemDrive letter's), the boot
// disk (default: the Windows disk) and its active partition (default: its first).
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
    for (auto& d : p.disks) {
        if (d.number != p.bootDisk || d.partitions.empty()) continue;
        bool any = false;
        for (const auto& part : d.partitions) any |= part.active;
        if (any) continue;
        auto first = d.partitions.begin();
        for (auto it = d.partitions.begin(); it != d.partitions.end(); ++it)
            if (it->offset < first->offset) first = it;
        first->active = true;
    }
}

}  // namespace

SimProfile ParseProfile(const std::string& jsonText, const std::string& source) {
    json j;
    try {
        j = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        Fail(source, std::string("not valid JSON (") + e.what() + ")");
    }
    if (!j.is_object()) Fail(source, "a profile is a JSON object");
    SimProfile p;
    try {
        p.description = j.value("description", std::string());
        if (!j.contains("windows")) Fail(source, "missing \"windows\" (the version record)");
        ParseWindows(j.at("windows"), p, source);
        p.processorArchitecture = static_cast<uint16_t>(j.value("processor_architecture", 0u));
        if (j.contains("native_architecture") && !j.at("native_architecture").is_null())
            p.nativeArchitecture = static_cast<uint16_t>(j.at("native_architecture").get<uint32_t>());
        if (j.contains("wow64") && !j.at("wow64").is_null()) p.wow64 = j.at("wow64").get<bool>();
        p.serverR2 = j.value("server_r2", 0);
        const std::string fw = j.value("firmware", std::string("bios"));
        if (fw != "bios" && fw != "uefi") Fail(source, "firmware must be bios or uefi");
        p.firmware = fw == "uefi" ? Firmware::Uefi : Firmware::Bios;
        const json env = j.value("environment", json::object());
        for (const auto& [k, v] : env.items()) p.environment[k] = v.get<std::string>();
        p.currentDirectory = j.value("current_directory", std::string("C:\\"));
        p.programPath = j.value("program", std::string("C:\\青苇\\qingwei.exe"));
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
                drive.mediaBytes = Bytes(media, "size", source).value_or(static_cast<uint64_t>(4.0 * kGiB));
            }
            p.otherDrives.push_back(drive);
        }
        p.bootFiles = j.value("boot_files", true);
        if (j.contains("boot_disk")) {
            if (!j.at("boot_disk").is_number_unsigned() || j.at("boot_disk").get<uint32_t>() >= p.disks.size())
                Fail(source, "boot_disk must be the number of a listed disk");
            p.bootDisk = j.at("boot_disk").get<uint32_t>();
        }
        ResolveBootLayout(p, j.contains("boot_disk"), source);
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
    return p;
}

}  // namespace qw::sim
