#include "platform/sim/sim_machine.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "bootjob/disk_identity.h"
#include "platform/api/file_ops.h"
#include "platform/api/volumes.h"
#include "platform/sim/json_limits.h"
#include "platform/sim/profile_values.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_volumes.h"
#include "platform/sim/sim_file_ops.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

const char* const kMachineFile = "machine.json";
const char* const kStateFile = "state.json";

std::string ReadText(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw MachineError(file.string() + ": cannot be read");
    return ReadHostFile(file);
}

// Splits "C:\a\b" into components after the drive part.
std::vector<std::string> Components(const std::string& rest) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace

std::string ReadHostFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

SimMachine SimMachine::Create(const fs::path& profileFile, const fs::path& dir) {
    const std::string text = ReadText(profileFile);
    SimProfile profile = ParseProfile(text, profileFile.string());
    std::error_code ec;
    if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
        throw MachineError(dir.string() + ": not empty; a new machine needs a new or empty folder");
    // Built beside its place and renamed into it at the end, so that a failure leaves no
    // half machine that later commands would take for one.
    const fs::path target = dir.has_filename() ? dir : dir.parent_path();
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::create_directories(parent, ec);
    const fs::path work =
        parent / ("." + target.filename().string() + ".qwsim-new-" + std::to_string(std::random_device{}()));
    try {
        SimMachine m(work, std::move(profile));
        fs::create_directories(work / "volumes", ec);
        if (ec) throw MachineError(dir.string() + ": cannot create the machine folder (" + ec.message() + ")");
        std::ofstream out(work / kMachineFile, std::ios::binary);
        out << text;
        if (!out.flush()) throw MachineError((dir / kMachineFile).string() + ": cannot be written");
        try {
            m.Populate(profileFile.string());
        } catch (const fs::filesystem_error& e) {
            throw MachineError(profileFile.string() + ": the machine's files cannot be made (" + e.what() + ")");
        }
        fs::rename(work, target, ec);
        if (ec) throw MachineError(dir.string() + ": cannot create the machine folder (" + ec.message() + ")");
    } catch (...) {
        fs::remove_all(work, ec);
        throw;
    }
    SimMachine made = Open(dir);
    made.SetStateValue("identity", std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}()));
    return made;
}

namespace {

// A number drawn from the machine's identity (its folder's name for a machine made before
// machines had one) and the name of what it numbers.
uint32_t Drawn(const std::string& identity, const std::string& what) {
    uint32_t h = 2166136261u;
    for (unsigned char c : identity + "/" + what) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::optional<uint32_t> HexValue(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 8 || text->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(*text, nullptr, 16));
}

}  // namespace

uint32_t SimMachine::DiskSignature(const SimDisk& disk) const {
    const std::string key = DiskSignatureKey(disk.number);
    if (const auto given = HexValue(StateValue(key))) return *given;
    if (disk.signature) return *disk.signature;
    return Drawn(StateValue("identity").value_or(dir_.filename().string()), key);
}

std::string SimMachine::DiskIdentity(const SimDisk& disk) const {
    if (disk.style != "gpt") return bootjob::MbrDiskIdentity(DiskSignature(disk));
    return "gpt:" + GptDiskGuid(disk);
}

namespace {

// A GUID drawn like a signature, four bytes at a time, in the order a GPT header keeps them.
std::string DrawnGuid(const std::string& machine, const std::string& what) {
    std::string bytes;
    for (int word = 0; word < 4; ++word) {
        const uint32_t v = Drawn(machine, what + "-" + std::to_string(word));
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    return bootjob::GuidText(bytes);
}

}  // namespace

std::string SimMachine::GptDiskGuid(const SimDisk& disk) const {
    const std::string key = DiskGuidKey(disk.number);
    if (const auto given = StateValue(key)) return *given;
    if (disk.gptDiskGuid) return *disk.gptDiskGuid;
    return DrawnGuid(StateValue("identity").value_or(dir_.filename().string()), key);
}

std::string SimMachine::PartitionGuid(const SimPartition& partition) const {
    const SimDisk* disk = DiskOfPartition(partition);
    if (!disk || disk->style != "gpt") return "";
    if (partition.partitionGuid) return *partition.partitionGuid;
    return DrawnGuid(StateValue("identity").value_or(dir_.filename().string()), "partition-guid-" + partition.volumeId);
}

bool SimMachine::IsBitLocker(const SimPartition& partition) const {
    return partition.bitlocker && !StateValue("bitlocker-gone-" + partition.volumeId);
}

void SimMachine::SetBitLockerGone(const SimPartition& partition) {
    SetStateValue("bitlocker-gone-" + partition.volumeId, std::string("formatted"));
}

uint32_t SimMachine::VolumeSerial(const SimPartition& partition) const {
    const std::string key = VolumeSerialKey(partition.volumeId);
    return HexValue(StateValue(key)).value_or(Drawn(StateValue("identity").value_or(dir_.filename().string()), key));
}

void SimMachine::Populate(const std::string& source) {
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions) fs::create_directories(VolumeFolder(p));
    for (const auto& o : profile_.otherDrives)
        if (o.media) fs::create_directories(dir_ / "volumes" / o.mediaId());
    for (const auto& f : profile_.folders) {
        const auto host = HostPath(f);
        if (!host) throw MachineError(source + ": folder " + f + " is on no volume");
        fs::create_directories(*host);
    }
    for (const auto& [name, content] : profile_.files) {
        const auto host = HostPath(name);
        if (!host) throw MachineError(source + ": file " + name + " is on no volume");
        fs::create_directories(host->parent_path());
        std::ofstream out(*host, std::ios::binary);
        out << content;
        if (!out.flush()) throw MachineError(source + ": files: \"" + name + "\" cannot be written");
    }
    for (const auto& [name, target] : profile_.junctions) {
        const auto host = HostPath(name);
        const auto to = HostPath(target);
        std::error_code ec;
        if (!host || !to || fs::exists(fs::symlink_status(*host, ec)))
            throw MachineError(source + ": junction " + name + " cannot be made where something is");
        fs::create_directories(host->parent_path());
        fs::create_directories(*to);
        // Relative, so it survives the machine folder's move into its place.
        fs::create_directory_symlink(fs::relative(*to, host->parent_path()), *host);
    }
    // File attributes as letters: "RHSA" (read-only, hidden, system, archive); "" for none.
    for (const auto& [name, letters] : profile_.attributes) {
        const auto host = HostPath(name);
        std::error_code ec;
        if (!host || !fs::exists(*host, ec))
            throw MachineError(source + ": attributes of " + name + ", which does not exist");
        static const std::string kLetters = "RHSA";
        static const uint32_t kBits[] = {kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrArchive};
        uint32_t a = 0;
        for (char c : ToUpperAscii(letters)) {
            const auto at = kLetters.find(c);
            if (at == std::string::npos)
                throw MachineError(source + ": attributes of " + name + " must be letters of RHSA");
            a |= kBits[at];
        }
        StoreAttributes(*this, *host, a);
    }
    if (profile_.bootFiles) InstallBootFiles(*this);
}

namespace {

const char* const kCopiedState = "volume-copied ";

uint64_t CopiedBytes(const SimMachine& m, const SimPartition& p) {
    const auto text = m.StateValue(kCopiedState + p.volumeId);
    if (!text) return 0;
    try {
        return std::stoull(*text);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

uint64_t SimMachine::FreeBytes(const SimPartition& partition) const {
    const uint64_t copied = CopiedBytes(*this, partition);
    return copied >= partition.freeBytes ? 0 : partition.freeBytes - copied;
}

void SimMachine::NoteCopiedBytes(const std::string& windowsPath, int64_t delta) {
    const SimPartition* p = windowsPath.size() >= 2 && windowsPath[1] == ':' ? PartitionOfLetter(windowsPath[0]) : nullptr;
    if (!p || delta == 0) return;
    const uint64_t copied = CopiedBytes(*this, *p);
    const uint64_t now = delta > 0 ? copied + static_cast<uint64_t>(delta)
                                   : copied - std::min(copied, static_cast<uint64_t>(-delta));
    SetStateValue(kCopiedState + p->volumeId, now == 0 ? std::nullopt : std::optional<std::string>(std::to_string(now)));
}

std::optional<uint64_t> SimMachine::FreeBytesOfLetter(char letter) const {
    const SimPartition* p = PartitionOfLetter(letter);
    if (!p) return std::nullopt;
    return FreeBytes(*p);
}

SimMachine SimMachine::Open(const fs::path& dir) {
    const fs::path file = dir / kMachineFile;
    if (!fs::is_regular_file(file)) throw MachineError(file.string() + ": no simulated machine here (missing " + kMachineFile + ")");
    SimMachine m(dir, ParseProfile(ReadText(file), file.string()));
    // Every machine file is read before any command changes the machine.
    m.LoadState();
    CheckAttributesFile(m);
    return m;
}

void SimMachine::LoadState() {
    const fs::path file = dir_ / kStateFile;
    if (!fs::exists(file)) return;
    const std::string text = ReadText(file);
    const std::string name = file.string();
    if (JsonTooDeep(text)) throw MachineError(name + ": not valid JSON (nested too deeply)");
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw MachineError(name + ": not valid JSON");
    tempLetters_.clear();
    stateValues_.clear();
    for (const char* key : {"temp_letters", "values"})
        if (j.contains(key) && !j.at(key).is_object()) throw MachineError(name + ": " + key + " must be an object");
    const auto letters = j.value("temp_letters", nlohmann::json::object());
    const auto values = j.value("values", nlohmann::json::object());
    for (const auto& [letter, target] : letters.items()) {
        const char l = letter.size() == 1 ? ToUpperAscii(letter[0]) : 0;
        if (l < 'A' || l > 'Z' || !target.is_string())
            throw MachineError(name + ": temp_letters: \"" + profile::Printable(letter) +
                               "\" must be a drive letter with a device path as its text");
        tempLetters_[l] = target.get<std::string>();
    }
    for (const auto& [key, value] : values.items()) {
        if (!value.is_string())
            throw MachineError(name + ": values: \"" + profile::Printable(key) + "\" must be a text");
        stateValues_[key] = value.get<std::string>();
    }
}

void SimMachine::SaveState() const {
    nlohmann::json letters = nlohmann::json::object();
    for (const auto& [letter, target] : tempLetters_) letters[std::string(1, letter)] = target;
    const nlohmann::json state = {{"temp_letters", letters}, {"values", stateValues_}};
    std::ofstream(dir_ / kStateFile, std::ios::binary | std::ios::trunc) << state.dump(2);
}

std::optional<std::string> SimMachine::StateValue(const std::string& key) const {
    const auto it = stateValues_.find(key);
    if (it == stateValues_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> SimMachine::StateKeys(const std::string& prefix) const {
    std::vector<std::string> keys;
    for (auto it = stateValues_.lower_bound(prefix); it != stateValues_.end() && it->first.rfind(prefix, 0) == 0; ++it)
        keys.push_back(it->first);
    return keys;
}

void SimMachine::SetStateValue(const std::string& key, std::optional<std::string> value) {
    if (value)
        stateValues_[key] = *value;
    else
        stateValues_.erase(key);
    SaveState();
}

void SimMachine::DefineTempLetter(char letter, const std::string& devicePath) {
    tempLetters_[ToUpperAscii(letter)] = devicePath;
    SaveState();
}

void SimMachine::RemoveTempLetter(char letter) {
    tempLetters_.erase(ToUpperAscii(letter));
    SaveState();
}

void SimMachine::ClearTempLetters() {
    tempLetters_.clear();
    SaveState();
}

const SimPartition* SimMachine::PartitionOfDevicePath(const std::string& devicePath) const {
    const std::string prefix = "\\DEVICE\\HARDDISK";
    const std::string up = ToUpperAscii(devicePath);
    if (up.rfind(prefix, 0) != 0) return nullptr;
    // "\Device\HarddiskVolume<n>", as QueryDosDevice names lettered volumes.
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions)
            if (ToUpperAscii(VolumeDevicePath(*this, p)) == up) return &p;
    const auto mid = up.find("\\PARTITION", prefix.size());
    if (mid == std::string::npos) return nullptr;
    const std::string diskText = up.substr(prefix.size(), mid - prefix.size());
    const std::string partText = up.substr(mid + 10);
    const auto isNumber = [](const std::string& t) {
        return !t.empty() && t.size() < 6 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!isNumber(diskText) || !isNumber(partText)) return nullptr;
    const uint32_t disk = static_cast<uint32_t>(std::stoul(diskText));
    const uint32_t part = static_cast<uint32_t>(std::stoul(partText));
    for (const auto& d : profile_.disks)
        if (d.number == disk)
            for (const auto& p : d.partitions)
                if (p.number == part) return &p;
    return nullptr;
}

const SimDisk* SimMachine::DiskOfPartition(const SimPartition& partition) const {
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions)
            if (&p == &partition) return &d;
    return nullptr;
}

const SimPartition* SimMachine::ActivePartition() const {
    for (const auto& d : profile_.disks) {
        if (d.number != profile_.bootDisk) continue;
        if (profile_.firmware == Firmware::Uefi && d.style == "gpt") {
            const SimPartition* esp = nullptr;
            for (const auto& p : d.partitions)
                if (p.typeGuid == kGptTypeEfiSystem && (!esp || p.offset < esp->offset)) esp = &p;
            return esp;
        }
        for (const auto& p : d.partitions)
            if (p.active) return &p;
    }
    return nullptr;
}

const SimPartition* SimMachine::WindowsPartition() const {
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions)
            if (p.windows) return &p;
    return nullptr;
}

std::optional<fs::path> SimMachine::MediaFolder(char letter) const {
    letter = ToUpperAscii(letter);
    for (const auto& o : profile_.otherDrives)
        if (o.letter == letter && o.media) return dir_ / "volumes" / o.mediaId();
    return std::nullopt;
}

const SimOtherDrive* SimMachine::DiscDrive(char letter) const {
    letter = ToUpperAscii(letter);
    for (const auto& o : profile_.otherDrives)
        if (o.letter == letter && o.media) return &o;
    return nullptr;
}

bool SimMachine::OnDisc(const fs::path& host) const {
    for (const auto& o : profile_.otherDrives) {
        if (!o.media) continue;
        const std::string root = (dir_ / "volumes" / o.mediaId()).lexically_normal().string();
        const std::string h = host.lexically_normal().string();
        if (h == root || h.rfind(root + "/", 0) == 0) return true;
    }
    return false;
}

const SimPartition* SimMachine::PartitionOfLetter(char letter) const {
    letter = ToUpperAscii(letter);
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions)
            if (p.letter == letter) return &p;
    if (const auto t = tempLetters_.find(letter); t != tempLetters_.end()) return PartitionOfDevicePath(t->second);
    return nullptr;
}

const SimDisk* SimMachine::DiskOfLetter(char letter) const {
    const SimPartition* p = PartitionOfLetter(letter);
    return p ? DiskOfPartition(*p) : nullptr;
}

fs::path SimMachine::VolumeFolder(const SimPartition& partition) const { return dir_ / "volumes" / partition.volumeId; }

// A 32-bit program on 64-bit Windows (the program this machine runs when it reports WOW64)
// reaches the 64-bit system folder as <windows folder>\Sysnative.
std::string SimMachine::WithoutSysnative(const std::string& path) const {
    if (!profile_.wow64.value_or(false)) return path;
    std::string windows;
    for (const char* name : {"windir", "SystemRoot"})
        for (const auto& [k, v] : profile_.environment)
            if (windows.empty() && EqualsIgnoreAsciiCase(k, name)) windows = v;
    while (!windows.empty() && windows.back() == '\\') windows.pop_back();
    const std::string alias = windows + "\\Sysnative";
    if (windows.empty() || path.size() < alias.size() || !EqualsIgnoreAsciiCase(path.substr(0, alias.size()), alias) ||
        (path.size() > alias.size() && path[alias.size()] != '\\'))
        return path;
    return windows + "\\System32" + path.substr(alias.size());
}

std::optional<fs::path> SimMachine::HostPath(const std::string& windowsPath) const {
    std::string path = windowsPath;
    const std::string& cwd = profile_.currentDirectory;
    if (path.size() >= 2 && path[1] == ':') {
        // "C:x" without a backslash is relative to the drive's root here (one current folder per machine).
    } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
        path = cwd.substr(0, 2) + path;  // rooted on the current drive
    } else {
        path = cwd + "\\" + path;
    }
    path = WithoutSysnative(path);
    const SimPartition* part = PartitionOfLetter(path[0]);
    const auto media = part ? std::nullopt : MediaFolder(path[0]);
    if (!part && !media) return std::nullopt;
    const fs::path root = part ? VolumeFolder(*part) : *media;
    fs::path host = root;
    for (const auto& c : Components(path.substr(2))) {
        if (c == ".") continue;
        if (c == "..") {
            if (host != root) host = host.parent_path();
            continue;
        }
        fs::path next = host / c;
        std::error_code ec;
        if (!fs::exists(next, ec) && fs::is_directory(host, ec)) {
            // Windows names ignore case.
            for (const auto& e : fs::directory_iterator(host, ec))
                if (EqualsIgnoreAsciiCase(e.path().filename().string(), c)) {
                    next = e.path();
                    break;
                }
        }
        host = next;
    }
    return host;
}

void SimMachine::LogEvent(const std::string& line) const {
    std::ofstream(dir_ / "events.log", std::ios::app | std::ios::binary) << line << '\n';
}

}  // namespace qw::sim
