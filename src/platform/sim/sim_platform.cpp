/*
 * Answers platform calls for one simulated PC: settings come from the machine's profile, and file
 * work goes to host files found through HostPath. Each service object holds a reference to the
 * same SimMachine, so that machine must outlive them all. Registry calls build their key table
 * afresh from the profile, add the BIOS disk entries where they are due, and then compare names
 * without case. A path that HostPath cannot place gives false or no value. Dialog calls take
 * scripted answers from queues and write the outcome to the event log.
 */
#include "platform/sim/sim_platform.h"

#include "platform/sim/sim_firmware.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "build_config.h"
#include "inspect/registry_path.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_volumes.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

// SaveShellLink writes this as the first line, and LoadShellLink refuses a file whose first line
// differs.
const char* const kLinkMagic = "QWSIM-SHELL-LINK";

// Makes "A\B\" and "A\B" compare equal; a text of backslashes alone becomes empty.
std::string TrimSlashes(std::string s) {
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

}  // namespace

std::optional<std::string> SimEnvironment::Get(const std::string& name) {
    for (const auto& [k, v] : m_.profile().environment)
        if (EqualsIgnoreAsciiCase(k, name)) return v;
    return std::nullopt;
}

// Works on a copy, so the added BIOS entries never reach the profile. The rfind call with position
// 0 is a starts-with test: one profile key at or below the adapter path, in either case, turns the
// made-up list off.
std::map<std::string, std::map<std::string, RegValue>> SimRegistry::Keys() const {
    auto keys = m_.profile().registry;
    const std::string adapters = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";
    for (const auto& [key, values] : keys)
        if (ToLowerAscii(key).rfind(ToLowerAscii(adapters), 0) == 0) return keys;  // the profile's own list, even an empty one
    if (m_.profile().firmware != Firmware::Bios) return keys;
    // The boot loader lists the BIOS's disks in the BIOS's order, each as "checksum-signature-A".
    const std::string controller = adapters + "\\0\\DiskController\\0";
    // Registry texts hold their terminating NUL as part of the data, so it is appended by hand
    // here and below.
    keys[adapters + "\\0"]["Identifier"] = RegValue{kRegSz, std::string("PCI") + '\0'};
    keys[controller]["Identifier"] = RegValue{kRegSz, std::string("") + '\0'};
    int n = 0;
    for (const SimDisk* d : BiosDiskOrder(m_)) {
        // The text takes 19 characters and a NUL, so 32 bytes are enough. GPT disk 1 gives
        // "00001001-00000000-A"; an MBR disk has its signature in the middle.
        char id[32];
        std::snprintf(id, sizeof id, "%08x-%08x-A", 0x1000u + d->number,
                      d->style == "mbr" ? static_cast<unsigned>(m_.DiskSignature(*d)) : 0u);
        // The key's number is the place in the BIOS's order, while the checksum comes from the
        // disk's own number, so the two differ when the orders do.
        keys[controller + "\\DiskPeripheral\\" + std::to_string(n++)]["Identifier"] = RegValue{kRegSz, std::string(id) + '\0'};
    }
    return keys;
}

// No value means the key does not exist; an empty list means it exists without subkeys.
std::optional<std::vector<std::string>> SimRegistry::SubKeys(uint32_t root, const std::string& subKey,
                                                            bool /*view64: one view*/) {
    const std::string wanted = ToLowerAscii(TrimSlashes(subKey));
    bool exists = false;
    std::map<std::string, std::string> children;  // lower case -> as written; Windows lists them by name
    for (const auto& [key, values] : Keys()) {
        const ParsedRegPath parsed = ParseRegPath(key);
        if (parsed.root != root) continue;
        const std::string have = TrimSlashes(parsed.subKey);
        const std::string lower = ToLowerAscii(have);
        if (lower == wanted) exists = true;
        // A deeper key needs a backslash right after the wanted part, so "system\setup2" is not
        // taken for a child of "system\setup". The length test comes first and keeps the index in
        // range.
        if (lower.size() <= wanted.size() + 1 || lower.compare(0, wanted.size(), wanted) != 0 || lower[wanted.size()] != '\\')
            continue;
        // A key also exists when it appears only as the start of a longer one.
        exists = true;
        const std::string rest = have.substr(wanted.size() + 1);
        const std::string child = rest.substr(0, rest.find('\\'));
        // For wanted "system" and key "SYSTEM\Setup\Pid" the child is "Setup". emplace keeps the
        // first spelling, so a child reached through several keys is listed once.
        children.emplace(ToLowerAscii(child), child);
    }
    if (!exists) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& [lower, name] : children) out.push_back(name);
    return out;
}

// Profile values are tried first; the system partition is worked out only when none of them
// matches.
std::optional<RegValue> SimRegistry::Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                           bool /*view64: the simulated registry has one view*/) {
    const std::string wanted = ToLowerAscii(TrimSlashes(subKey));
    // A missing key and a missing value look the same to callers.
    for (const auto& [key, values] : Keys()) {
        const ParsedRegPath parsed = ParseRegPath(key);
        if (parsed.root != root) continue;
        const std::string have = ToLowerAscii(TrimSlashes(parsed.subKey));
        if (have != wanted) continue;
        // A key without the value does not end the search, since the profile may hold the same key
        // again in another case.
        for (const auto& [name, value] : values)
            if (EqualsIgnoreAsciiCase(name, valueName)) return value;
    }
    // Windows notes at every start the partition its boot manager (NTLDR on the XP family)
    // started from (the "system partition"); a profile's own value stands for a stale or odd one.
    if (root == ParseRegPath("HKEY_LOCAL_MACHINE").root && wanted == "system\\setup" && EqualsIgnoreAsciiCase(valueName, "SystemPartition") &&
        m_.profile().version && m_.profile().version->major >= 5)
        if (const SimPartition* active = m_.ActivePartition())
            return RegValue{kRegSz, VolumeDevicePath(m_, *active) + std::string(1, '\0')};
    return std::nullopt;
}

uint32_t SimDrives::DriveType(char letter) {
    // Drive letters in the profile are stored in upper case, and the loop below compares them
    // exactly.
    letter = ToUpperAscii(letter);
    if (const SimDisk* d = m_.DiskOfLetter(letter)) return d->removable ? kDriveRemovable : kDriveFixed;
    for (const auto& o : m_.profile().otherDrives)
        if (o.letter == letter) return o.type;
    return kDriveNoRootDir;
}

// The fields are sectors per cluster, bytes per sector, free clusters and total clusters. A 10 GiB
// partition has 2621440 clusters of 4 KiB.
std::optional<FreeSpaceInfo> SimDrives::FreeSpace(char letter) {
    const SimPartition* p = m_.PartitionOfLetter(letter);
    if (const SimOtherDrive* disc = p ? nullptr : m_.DiscDrive(letter))  // a full disc: 2 KiB sectors, none free
        return FreeSpaceInfo{1, 2048, 0, static_cast<uint32_t>(disc->mediaBytes / 2048)};
    if (!p) return std::nullopt;
    // 4 KiB clusters of eight 512-byte sectors, as NTFS formats by default.
    constexpr uint64_t kCluster = 4096;
    return FreeSpaceInfo{8, 512, static_cast<uint32_t>(m_.FreeBytes(*p) / kCluster),
                         static_cast<uint32_t>(static_cast<uint64_t>(p->length) / kCluster)};
}

// Gives the exact length, where FreeSpace rounds down to whole clusters.
std::optional<uint64_t> SimDrives::TotalBytes(char letter) {
    const SimPartition* p = m_.PartitionOfLetter(letter);
    if (const SimOtherDrive* disc = p ? nullptr : m_.DiscDrive(letter)) return disc->mediaBytes;
    if (!p) return std::nullopt;  // an empty CD drive does not answer either
    return static_cast<uint64_t>(p->length);
}

std::optional<VolumeInfo> SimDrives::Volume(char letter) {
    const SimPartition* p = m_.PartitionOfLetter(letter);
    if (const SimOtherDrive* disc = p ? nullptr : m_.DiscDrive(letter)) return VolumeInfo{disc->mediaLabel, "CDFS"};
    if (!p) return std::nullopt;
    return VolumeInfo{p->label, p->fileSystem, m_.VolumeSerial(*p)};
}

bool SimFiles::FolderExists(const std::string& path) {
    const auto host = m_.HostPath(path);
    // With an error_code the filesystem calls report a host error as false instead of throwing;
    // the other methods rely on this too.
    std::error_code ec;
    return host && fs::is_directory(*host, ec);
}

bool SimFiles::FileExists(const std::string& path) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    return host && fs::is_regular_file(*host, ec);
}

// Success is judged by looking at the folder afterwards, because create_directories returns false
// for one that was already there.
bool SimFiles::CreateFolders(const std::string& path) {
    const auto host = m_.HostPath(path);
    if (!host) return false;
    std::error_code ec;
    // Nothing is created on a disc, so only a folder already on it counts as success.
    if (m_.OnDisc(*host)) return fs::is_directory(*host, ec);
    fs::create_directories(*host, ec);
    return fs::is_directory(*host, ec);
}

// True means that nothing is left at the path, so a folder that never existed succeeds and a file
// in its place fails.
bool SimFiles::RemoveEmptyFolder(const std::string& path) {
    const auto host = m_.HostPath(path);
    if (!host) return false;
    std::error_code ec;
    if (!fs::is_directory(*host, ec)) return !fs::exists(*host, ec);
    if (m_.OnDisc(*host) || !fs::is_empty(*host, ec)) return false;
    fs::remove(*host, ec);
    return !fs::exists(*host, ec);
}

std::optional<uint64_t> SimFiles::FileSize(const std::string& path) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec)) return std::nullopt;
    const auto size = fs::file_size(*host, ec);
    if (ec) return std::nullopt;
    return static_cast<uint64_t>(size);
}

std::optional<FileVersionWords> SimProgram::FileVersion() {
    const auto& v = build::kFileVersion;
    return FileVersionWords{(v[0] << 16) | v[1], (v[2] << 16) | v[3]};
}

bool SimShell::SaveShellLink(const std::string& linkFile, const ShellLink& link) {
    const auto host = m_.HostPath(linkFile);
    std::error_code ec;
    // The link's folder has to exist already; it is not created here.
    if (!host || !fs::is_directory(host->parent_path(), ec)) return false;
    const nlohmann::json j = {{"target", link.target},
                              {"arguments", link.arguments},
                              {"working_folder", link.workingFolder},
                              {"description", link.description}};
    // Binary mode keeps the line end a bare '\n', which the magic comparison on loading depends
    // on. If the open fails, the writes do nothing and the result is false.
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out << kLinkMagic << '\n' << j.dump(2) << '\n';
    return static_cast<bool>(out);
}

std::optional<ShellLink> SimShell::LoadShellLink(const std::string& linkFile) {
    const auto host = m_.HostPath(linkFile);
    if (!host) return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    std::string magic;
    if (!std::getline(in, magic) || magic != kLinkMagic) return std::nullopt;
    std::ostringstream rest;
    rest << in.rdbuf();
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
    const auto j = nlohmann::json::parse(rest.str(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return ShellLink{j.value("target", ""), j.value("arguments", ""), j.value("working_folder", ""),
                     j.value("description", "")};
}

void SimShell::OpenDocument(const std::string& document) { m_.LogEvent("open " + document); }

bool SimShell::CopyFileWithProgress(const std::string& from, const std::string& to, const std::string& title) {
    // Logged before the checks, so a refused copy leaves its event as well.
    m_.LogEvent("copy-progress " + title);
    const auto src = m_.HostPath(from);
    const auto dst = m_.HostPath(to);
    std::error_code ec;
    if (!src || !dst || !fs::is_regular_file(*src, ec) || !fs::is_directory(dst->parent_path(), ec)) return false;
    // Two paths may lead to one host file, and copying it onto itself is refused.
    if (fs::equivalent(*src, *dst, ec)) return false;
    if (CopyWithinFreeSpace(m_, *src, *dst, to) != CopyOutcome::Copied) return false;
    // Comes after the copy, so a failed one does not reach this step.
    StoreAttributes(m_, *dst, StoredAttributes(m_, *src));
    return true;
}

void SimDialogs::ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
    // Indexed by the number of the MessageIcon value, so the names must stay in the enum's order.
    static const char* const kIcons[] = {"none", "information", "warning", "error", "question"};
    m_.LogEvent(std::string("message ") + kIcons[static_cast<int>(icon)] + " " + caption + " " + text);
}

DialogAnswer SimDialogs::AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) {
    static const char* const kIcons[] = {"none", "information", "warning", "error", "question"};
    // Counts questions answered by default as well as scripted ones.
    ++questionsAsked_;
    DialogAnswer answer = DialogAnswer::No;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    m_.LogEvent(std::string("question ") + kIcons[static_cast<int>(icon)] + " " + caption + " " + text + " -> " +
                (answer == DialogAnswer::Yes ? "yes" : "no"));
    return answer;
}

std::string SimDialogs::BrowseForFile(const std::string& filter) {
    std::string path;
    if (!browses_.empty()) {
        // An empty scripted path acts as a cancel, just like an empty queue.
        path = browses_.front();
        browses_.pop_front();
    }
    m_.LogEvent("browse " + filter + " -> " + (path.empty() ? "cancel" : path));
    return path;
}

}  // namespace qw::sim

namespace qw::sim {

FirmwareRead SimSystemInfo::ReadFirmwareVariable(const std::string& name, const std::string& guid) {
    // The SimFirmware lives for this call alone, so nothing is kept in this service between a
    // write and a later read.
    return SimFirmware(m_).Read(name, guid);
}

bool SimSystemInfo::WriteFirmwareVariable(const std::string& name, const std::string& guid, const FirmwareVariable& value) {
    return SimFirmware(m_).Write(name, guid, value);
}

}  // namespace qw::sim
