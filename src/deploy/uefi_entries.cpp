#include "deploy/uefi_entries.h"

#include <algorithm>

#include "bootjob/efi_load_option.h"

namespace qw {

using namespace bootjob;

namespace {

std::optional<EspLocation> EspOnDisk(Platform& p, uint32_t disk, const std::string& partitionGuid) {
    const auto layout = p.volumes.PhysicalDiskLayout(disk);
    if (!layout || layout->style != kPartitionStyleGpt) return std::nullopt;
    for (size_t i = 0; i < layout->partitions.size(); ++i) {
        const LayoutPartition& part = layout->partitions[i];
        if (part.typeGuid != kEspTypeGuid) continue;
        if (!partitionGuid.empty() && part.partitionGuid != partitionGuid) continue;
        if (!IsGuidText(part.partitionGuid) || part.offset <= 0 || part.length <= 0) continue;
        return EspLocation{disk, static_cast<uint32_t>(i + 1), part.offset, part.length, part.partitionGuid};
    }
    return std::nullopt;
}

}  // namespace

std::string EspLocation::Device() const {
    return "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition" + std::to_string(partitionNumber);
}

std::optional<std::string> ReadGlobal(Platform& p, const std::string& name, bool& failed) {
    const FirmwareRead r = p.system.ReadFirmwareVariable(name, kEfiGlobalGuid);
    if (r.state == FirmwareRead::State::Failed) failed = true;
    if (!r.found()) return std::nullopt;
    return r.value.bytes;
}

bool WriteGlobal(Platform& p, const std::string& name, const std::string& bytes) {
    if (!p.system.WriteFirmwareVariable(name, kEfiGlobalGuid, {kEfiVariableAttributes, bytes})) return false;
    const FirmwareRead back = p.system.ReadFirmwareVariable(name, kEfiGlobalGuid);
    if (bytes.empty()) return back.state == FirmwareRead::State::Absent;
    return back.found() && back.value.bytes == bytes;
}

std::optional<EspLocation> FindEsp(Platform& p) {
    bool failed = false;
    const auto current = ReadGlobal(p, "BootCurrent", failed);
    const auto number = current ? DecodeUint16List(*current) : std::nullopt;
    if (number && number->size() == 1) {
        const auto entry = ReadGlobal(p, BootVariableName((*number)[0]), failed);
        const auto option = entry ? DecodeLoadOption(*entry) : std::nullopt;
        if (option && option->hasHardDrive && IsGuidText(option->partitionGuid))
            for (uint32_t d = 0; d < kMaxDisks; ++d)
                if (auto esp = EspOnDisk(p, d, option->partitionGuid)) return esp;
    }
    const std::string systemDrive = p.env.Get("SystemDrive").value_or("");
    if (systemDrive.size() != 2) return std::nullopt;
    const auto windows = p.volumes.DeviceNumber(systemDrive[0]);
    return windows ? EspOnDisk(p, windows->deviceNumber, "") : std::nullopt;
}

ShimStart ShimCanStart(Platform& p) {
    const FirmwareRead secureBoot = p.system.ReadFirmwareVariable("SecureBoot", kEfiGlobalGuid);
    if (secureBoot.state == FirmwareRead::State::Failed) return ShimStart::Unreadable;
    // Firmware without the variable knows no Secure Boot.
    if (!secureBoot.found() || secureBoot.value.bytes != std::string(1, '\1')) return ShimStart::Allowed;
    const FirmwareRead db = p.system.ReadFirmwareVariable("db", kEfiDbGuid);
    if (db.state == FirmwareRead::State::Failed) return ShimStart::Unreadable;
    // A certificate's subject lies in its DER bytes as plain text.
    for (const char* subject : kShimSignerCertificates)
        if (db.found() && db.value.bytes.find(subject) != std::string::npos) return ShimStart::Allowed;
    return ShimStart::Blocked;
}

std::optional<uint16_t> LowestFreeBootNumber(Platform& p) {
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        const FirmwareRead r = p.system.ReadFirmwareVariable(BootVariableName(static_cast<uint16_t>(n)), kEfiGlobalGuid);
        if (r.state == FirmwareRead::State::Failed) return std::nullopt;
        if (r.state == FirmwareRead::State::Absent) return static_cast<uint16_t>(n);
    }
    return std::nullopt;
}

std::string SetEntryBytes(const EspLocation& esp, const UefiSetNames& set) {
    EfiLoadOption o;
    o.description = set.description;
    o.partitionNumber = esp.partitionNumber;
    // The device path counts 512-byte sectors: the only size the disks this program stages
    // on report (the layout names no other).
    o.startLba = static_cast<uint64_t>(esp.offset) / 512;
    o.sizeLba = static_cast<uint64_t>(esp.length) / 512;
    o.partitionGuid = esp.partitionGuid;
    o.filePath = std::string(set.folder) + "\\" + kUefiShim;
    return EncodeLoadOption(o);
}

bool StartsSetShim(const std::string& entryBytes, const char* folder) {
    const auto option = DecodeLoadOption(entryBytes);
    return option && SameEfiPath(option->filePath, std::string(folder) + "\\" + kUefiShim);
}

std::optional<std::vector<uint16_t>> EntriesStarting(Platform& p, const char* folder) {
    bool failed = false;
    std::vector<uint16_t> candidates;
    if (const auto order = ReadGlobal(p, "BootOrder", failed))
        if (const auto list = DecodeUint16List(*order)) candidates = *list;
    for (uint32_t n = 0; n <= 0xFFFF && !failed; ++n) {
        const FirmwareRead r = p.system.ReadFirmwareVariable(BootVariableName(static_cast<uint16_t>(n)), kEfiGlobalGuid);
        if (r.state == FirmwareRead::State::Failed) failed = true;
        if (!r.found()) break;
        candidates.push_back(static_cast<uint16_t>(n));
    }
    if (failed) return std::nullopt;
    std::vector<uint16_t> out;
    for (uint16_t n : candidates) {
        if (std::find(out.begin(), out.end(), n) != out.end()) continue;
        const auto bytes = ReadGlobal(p, BootVariableName(n), failed);
        if (failed) return std::nullopt;
        if (bytes && StartsSetShim(*bytes, folder)) out.push_back(n);
    }
    return out;
}

const UefiSetNames& UefiSetOf(bool lasting) { return lasting ? kUefiRestoreEntry : kUefiOneShot; }

}  // namespace qw
