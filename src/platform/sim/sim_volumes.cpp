#include "platform/sim/sim_volumes.h"

#include "util/text.h"

namespace qw::sim {

namespace {

constexpr uint32_t kFileDeviceDisk = 7;  // FILE_DEVICE_DISK

char DriveOf(const std::string& device) {
    return device.size() == 2 && device[1] == ':' ? ToUpperAscii(device[0]) : 0;
}

}  // namespace

uint32_t BusNumber(const std::string& bus) {
    if (bus == "scsi") return 1;
    if (bus == "ata") return 3;
    if (bus == "usb") return 7;
    if (bus == "sata") return 11;
    if (bus == "nvme") return 17;
    return 0;
}

std::string VolumeDevicePath(const SimMachine& m, const SimPartition& partition) {
    // Volumes are numbered in the order the disks and partitions were found.
    int n = 0;
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions) {
            ++n;
            if (&p == &partition) return "\\Device\\HarddiskVolume" + std::to_string(n);
        }
    return "";
}

std::optional<StorageDeviceNumber> SimVolumes::DeviceNumber(char letter) {
    const SimPartition* p = m_.PartitionOfLetter(letter);
    if (!p) return std::nullopt;
    return StorageDeviceNumber{kFileDeviceDisk, m_.DiskOfPartition(*p)->number, p->number};
}

std::optional<DiskExtent> SimVolumes::FirstExtent(char letter) {
    const SimPartition* p = m_.PartitionOfLetter(letter);
    if (!p) return std::nullopt;
    return DiskExtent{m_.DiskOfPartition(*p)->number, p->offset, p->length};
}

std::optional<uint32_t> SimVolumes::PartitionStyle(char letter) {
    const SimDisk* d = m_.DiskOfLetter(letter);
    if (!d) return std::nullopt;
    return d->style == "gpt" ? kPartitionStyleGpt : kPartitionStyleMbr;
}

std::optional<uint32_t> SimVolumes::BusType(char letter) {
    const SimDisk* d = m_.DiskOfLetter(letter);
    if (!d) return std::nullopt;
    return BusNumber(d->bus);
}

std::optional<uint32_t> SimVolumes::PhysicalDiskBusType(uint32_t disk) {
    for (const auto& d : m_.profile().disks)
        if (d.number == disk) return BusNumber(d.bus);
    return std::nullopt;
}

std::optional<std::vector<int64_t>> SimVolumes::PhysicalDiskPartitionOffsets(uint32_t disk) {
    for (const auto& d : m_.profile().disks) {
        if (d.number != disk) continue;
        std::vector<int64_t> offsets;
        for (const auto& p : d.partitions) offsets.push_back(p.offset);
        return offsets;
    }
    return std::nullopt;
}

std::optional<uint32_t> SimVolumes::DiskSignature(uint32_t disk) {
    for (const auto& d : m_.profile().disks)
        if (d.number == disk) return d.style == "mbr" ? std::optional<uint32_t>(m_.DiskSignature(d)) : std::nullopt;
    return std::nullopt;
}

std::optional<DriveLayout> SimVolumes::PhysicalDiskLayout(uint32_t disk) {
    for (const auto& d : m_.profile().disks) {
        if (d.number != disk) continue;
        DriveLayout layout;
        const bool gpt = d.style == "gpt";
        layout.style = gpt ? kPartitionStyleGpt : kPartitionStyleMbr;
        if (gpt)
            layout.gptDiskGuid = m_.GptDiskGuid(d);
        else
            layout.mbrSignature = m_.DiskSignature(d);
        // In the profile's order, as the partition offsets are listed.
        for (const auto& p : d.partitions) layout.partitions.push_back({p.offset, p.length, p.typeGuid, m_.PartitionGuid(p)});
        return layout;
    }
    return std::nullopt;
}

std::optional<bool> SimVolumes::IsBitLockerVolume(char letter) {
    const SimPartition* p = m_.PartitionOfLetter(letter);
    if (!p) return std::nullopt;
    return m_.IsBitLocker(*p);
}

void SimVolumes::DefineRawDosDevice(const std::string& device, const std::string& target) {
    if (const char letter = DriveOf(device)) m_.DefineTempLetter(letter, target);
}

void SimVolumes::RemoveDosDevice(const std::string& device) {
    if (const char letter = DriveOf(device)) m_.RemoveTempLetter(letter);
}

std::string SimVolumes::QueryDosDevice(const std::string& device) {
    const char letter = DriveOf(device);
    if (!letter) return "";
    if (const auto t = m_.TempLetters().find(letter); t != m_.TempLetters().end()) return t->second;
    const SimPartition* p = m_.PartitionOfLetter(letter);
    return p ? VolumeDevicePath(m_, *p) : "";
}

}  // namespace qw::sim
