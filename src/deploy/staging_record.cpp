#include "deploy/staging_record.h"

#include <cstdio>
#include <tuple>
#include <sstream>

#include "deploy/boot_route.h"
#include "deploy/record_seal.h"
#include "util/text.h"

namespace qw {

namespace {

// UTF-8 with its byte-order mark: Notepad shows the Chinese paths right, from XP on.
const std::string kBom = "\xEF\xBB\xBF";
const char* const kHeader = "; 青苇一键重装系统 staging record (docs/staging-record.md)";
const char* const kSectionPrefix = "staging ";

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

bool IsDrive(const std::string& s) { return s.size() == 2 && s[1] == ':'; }

// "path|hash": no Windows path holds a "|".
std::string WithHash(const std::string& path, const std::string& hash) { return hash.empty() ? path : path + "|" + hash; }
// A variable's bytes from before: "absent", or its bytes in hex.
std::string VariableText(const std::optional<std::string>& v) { return v ? HexOf(*v) : "absent"; }

std::pair<std::string, std::string> SplitHash(const std::string& v) {
    const auto bar = v.rfind('|');
    if (bar == std::string::npos) return {v, ""};
    return {v.substr(0, bar), v.substr(bar + 1)};
}

}  // namespace

std::string StagingEntry::Remap(const std::string& path, const std::string& letter) const {
    if (loaderDevice.empty() || letter.empty() || path.size() < 2 ||
        !EqualsIgnoreAsciiCase(path.substr(0, 2), loaderRoot))
        return path;
    return letter + path.substr(2);
}

std::string StagingRecord::Serialize() const {
    std::ostringstream o;
    o << kBom << kHeader << "\r\n";
    for (const auto& s : stagings) {
        const auto line = [&o](const char* key, const std::string& value) {
            if (!value.empty()) o << key << "=" << value << "\r\n";
        };
        o << "[" << kSectionPrefix << s.number << "]\r\n";
        line("flow", s.flow);
        line("state", s.complete ? "complete" : "started");
        line("image", s.image);
        line("generation", std::to_string(s.generation));
        line("entry", s.lasting ? "lasting" : "one-time");
        line("entry-id", s.entryId);
        line("loader-key", s.loaderKey);
        line("menu-seconds", s.menuSeconds);
        line("loader-root", s.loaderRoot);
        line("loader-device", s.loaderDevice);
        line("job-file", s.jobFile);
        line("ramdisk-file", s.imageFile);
        line("config-file", s.configFile);
        line("config-copy", s.configCopy);
        if (s.configAttributes) line("config-attributes", std::to_string(s.configAttributes));
        line("config-after", s.configAfter);
        if (s.previousTimeout) o << "previous-timeout=" << *s.previousTimeout << "\r\n";
        if (s.previousDefault) o << "previous-default=" << *s.previousDefault << "\r\n";
        line("config-changed", s.configChanged ? "yes" : "");
        line("config-undone", s.configUndone ? "yes" : "");
        line("system-root", s.systemRoot);
        line("store-after", s.storeAfter);
        line("mbr-code", s.mbrCode);
        line("image-copy", s.imageCopy.empty() ? "" : WithHash(s.imageCopy, s.imageCopyHash));
        for (const auto& d : s.diskSignatures) line("disk-signature", d);
        for (const auto& v : s.volumeSerials) line("volume-serial", v);
        for (const auto& f : s.files) line(f.existedBefore ? "kept-file" : "file", WithHash(f.path, f.hash));
        if (s.uefi) {
            line("firmware", "uefi");
            line("efi-entry", s.efiEntry);
            line("efi-entry-bytes", HexOf(s.efiEntryBytes));
            if (!s.efiEntry.empty()) {
                line("efi-boot-order-before", VariableText(s.efiBootOrderBefore));
                line("efi-boot-next-before", VariableText(s.efiBootNextBefore));
            }
            for (const auto& f : s.madeFolders) line("made-folder", f);
            line("grub-guard", s.grubGuardMade ? "made" : "");
        }
    }
    return o.str();
}

std::optional<StagingRecord> StagingRecord::Parse(const std::string& text) {
    std::string body = text;
    if (body.rfind(kBom, 0) == 0) body = body.substr(kBom.size());
    StagingRecord r;
    StagingEntry* cur = nullptr;
    std::istringstream in(body);
    bool headerSeen = false;
    for (std::string raw; std::getline(in, raw);) {
        const std::string l = Trim(raw);
        if (l.empty()) continue;
        if (l[0] == ';') {
            headerSeen |= l == kHeader;
            continue;
        }
        if (l.front() == '[') {
            if (l.back() != ']' || l.rfind(std::string("[") + kSectionPrefix, 0) != 0) return std::nullopt;
            const std::string n =
                l.substr(1 + std::string(kSectionPrefix).size(), l.size() - 2 - std::string(kSectionPrefix).size());
            if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            r.stagings.push_back({});
            cur = &r.stagings.back();
            cur->number = std::stoi(n);
            continue;
        }
        const auto eq = l.find('=');
        if (!cur || eq == std::string::npos) return std::nullopt;
        const std::string k = l.substr(0, eq), v = l.substr(eq + 1);
        if (k == "flow")
            cur->flow = v;
        else if (k == "state")
            cur->complete = v == "complete";
        else if (k == "image")
            cur->image = v;
        else if (k == "generation")
            cur->generation = RecordedGenerationOf(v);
        else if (k == "entry")
            cur->lasting = v == "lasting";
        else if (k == "entry-id")
            cur->entryId = v;
        else if (k == "loader-key")
            cur->loaderKey = v;
        else if (k == "menu-seconds")
            cur->menuSeconds = v;
        else if (k == "loader-root")
            cur->loaderRoot = v;
        else if (k == "loader-device")
            cur->loaderDevice = v;
        else if (k == "job-file")
            cur->jobFile = v;
        else if (k == "ramdisk-file")
            cur->imageFile = v;
        else if (k == "config-file")
            cur->configFile = v;
        else if (k == "config-copy")
            cur->configCopy = v;
        else if (k == "config-attributes")
            cur->configAttributes = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
        else if (k == "config-after")
            cur->configAfter = v;
        else if (k == "previous-timeout")
            cur->previousTimeout = v;
        else if (k == "previous-default")
            cur->previousDefault = v;
        else if (k == "config-changed")
            cur->configChanged = v == "yes";
        else if (k == "config-undone")
            cur->configUndone = v == "yes";
        else if (k == "system-root")
            cur->systemRoot = v;
        else if (k == "store-after")
            cur->storeAfter = v;
        else if (k == "mbr-code")
            cur->mbrCode = v;
        else if (k == "image-copy")
            std::tie(cur->imageCopy, cur->imageCopyHash) = SplitHash(v);
        else if (k == "disk-signature")
            cur->diskSignatures.push_back(v);
        else if (k == "volume-serial")
            cur->volumeSerials.push_back(v);
        else if (k == "firmware")
            cur->uefi = v == "uefi";
        else if (k == "efi-entry")
            cur->efiEntry = v;
        else if (k == "efi-entry-bytes" || k == "efi-boot-order-before" || k == "efi-boot-next-before") {
            const auto bytes = v == "absent" ? std::optional<std::string>() : BytesOfHex(v);
            if (!bytes && v != "absent") return std::nullopt;
            if (k == "efi-entry-bytes")
                cur->efiEntryBytes = bytes.value_or("");
            else
                (k == "efi-boot-order-before" ? cur->efiBootOrderBefore : cur->efiBootNextBefore) = bytes;
        } else if (k == "made-folder")
            cur->madeFolders.push_back(v);
        else if (k == "grub-guard")
            cur->grubGuardMade = v == "made";
        else if (k == "file" || k == "kept-file") {
            const auto [path, hash] = SplitHash(v);
            cur->files.push_back({path, k == "kept-file", hash});
        }
        // Unknown keys come from a later version and are left alone.
    }
    if (!headerSeen) return std::nullopt;
    for (const auto& s : r.stagings)
        if (!RouteOfRecord(s) || !IsDrive(s.loaderRoot)) return std::nullopt;
    return r;
}

int StagingRecord::NextNumber() const {
    int n = 0;
    for (const auto& s : stagings) n = std::max(n, s.number);
    return n + 1;
}

StagingEntry* StagingRecord::Find(int number) {
    for (auto& s : stagings)
        if (s.number == number) return &s;
    return nullptr;
}

std::string RecordPathFor(Platform& platform, const RunState& state) {
    std::string folder = state.WorkDir;
    if (folder.size() < 3 || folder[1] != ':') folder = platform.env.Get("SystemDrive").value_or("C:") + kRecordFolder;
    return folder + "\\" + kRecordFileName;
}

std::vector<std::string> FindRecordPaths(Platform& platform) {
    std::vector<std::string> out;
    for (char c = 'C'; c <= 'Z'; ++c) {
        if (platform.drives.DriveType(c) != kDriveFixed) continue;
        const std::string path = std::string(1, c) + ":" + kRecordFolder + "\\" + kRecordFileName;
        if (platform.files.FileExists(path)) out.push_back(path);
    }
    return out;
}

std::string FindRecordPath(Platform& platform) {
    for (const auto& path : FindRecordPaths(platform))
        if (LookAtRecord(platform, path).trust == RecordLook::Trust::Trusted) return path;
    return "";
}

RecordLook LookAtRecord(Platform& platform, const std::string& path) {
    RecordLook out;
    const auto bytes = platform.fileOps.ReadFile(path);
    if (!bytes) {
        out.trust = platform.files.FileExists(path) ? RecordLook::Trust::Unreadable : RecordLook::Trust::Missing;
        return out;
    }
    const auto key = ReadRecordKey(platform, path);
    const auto body = key ? Unseal(*key, *bytes) : std::nullopt;
    if (!body) {
        out.trust = RecordLook::Trust::Foreign;
        return out;
    }
    // Sealed here but of a form this version cannot read.
    auto record = StagingRecord::Parse(*body);
    if (!record) {
        out.trust = RecordLook::Trust::Unreadable;
        return out;
    }
    MachineBinding binding;
    for (const auto& s : record->stagings) {
        binding.diskSignatures.insert(binding.diskSignatures.end(), s.diskSignatures.begin(), s.diskSignatures.end());
        binding.volumeSerials.insert(binding.volumeSerials.end(), s.volumeSerials.begin(), s.volumeSerials.end());
    }
    // A record that names no volume binds nothing: it is no record of this version. (A GPT
    // disk has no MBR signature: such a record is bound by its volumes alone.)
    const BindingCheck check = CheckBinding(platform, binding);
    if (binding.volumeSerials.empty() || check == BindingCheck::Differs) {
        out.trust = RecordLook::Trust::Foreign;
        return out;
    }
    if (check == BindingCheck::Unknown) {
        out.trust = RecordLook::Trust::Unverified;
        return out;
    }
    out.trust = RecordLook::Trust::Trusted;
    out.record = std::move(record);
    return out;
}

std::optional<StagingRecord> LoadRecord(Platform& platform, const std::string& path) {
    const auto bytes = platform.fileOps.ReadFile(path);
    if (!bytes) return std::nullopt;
    return StagingRecord::Parse(*bytes);
}

bool DeleteRecordFiles(Platform& platform, const std::string& path) {
    // The secret goes only after the record: a record left by a failure must still be trusted
    // by the next look, so that a second cancel can finish.
    return DeleteOwnFile(platform, path) && DeleteOwnFile(platform, RecordKeyPath(path));
}

bool SaveRecord(Platform& platform, const std::string& path, const StagingRecord& record) {
    auto key = ReadRecordKey(platform, path);
    if (!key) key = NewRecordKey(platform, path);
    if (!key) return false;
    if (platform.files.FileExists(path)) (void)platform.fileOps.SetAttributes(path, kAttrArchive);
    std::string bytes = record.Serialize();
    bytes += SealLine(*key, bytes);
    if (!platform.fileOps.WriteFileAdminOnly(path, bytes)) return false;
    (void)platform.fileOps.SetAttributes(path, kAttrHidden | kAttrSystem | kAttrArchive);
    // A write that did not take would leave an older record to be trusted.
    return platform.fileOps.ReadFile(path) == bytes;
}

bool DeleteOwnFile(Platform& platform, const std::string& path) {
    if (path.empty() || !platform.files.FileExists(path)) return true;
    (void)platform.fileOps.SetAttributes(path, kAttrArchive);
    return platform.fileOps.DeleteFile(path);
}

std::string Checksum(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream in(text);
    bool inSection = false;
    for (std::string raw; std::getline(in, raw);) {
        const std::string l = Trim(raw);
        if (!l.empty() && l.front() == '[') {
            const auto close = l.find(']');
            inSection = close != std::string::npos && EqualsIgnoreAsciiCase(Trim(l.substr(1, close - 1)), section);
            continue;
        }
        const auto eq = l.find('=');
        if (inSection && eq != std::string::npos && EqualsIgnoreAsciiCase(Trim(l.substr(0, eq)), key))
            return Trim(l.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace qw
