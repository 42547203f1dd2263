#include "disk/disk_mapping.h"

#include <algorithm>
#include <vector>

#include "disk/volume_order.h"
#include "inspect/registry_path.h"
#include "util/text.h"

namespace qw {

namespace {

// Volumes are scanned C to Z; free letters are sought from Z downward so that temporary
// letters stay out of the way of the letters people use.
constexpr char kFirstScanned = 'C';
constexpr char kLastScanned = 'Z';
const char* const kFreeLetterOrder = "ZYXWVUTSRQPONMLKJIHGFEDCBA";

const char* const kDiskEnumKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum";

constexpr uint32_t kFileDeviceDisk = 7;
// Without a partition table to read, partition numbers are tried one by one up to here.
constexpr uint32_t kMaxProbedPartitions = 32;
constexpr int kProbeMisses = 4;

std::string PartitionDevicePath(const std::string& disk, const std::string& partition) {
    return "\\Device\\Harddisk" + disk + "\\Partition" + partition;
}

}  // namespace

// Temporary drive letters, removed in the order they were defined when the scope ends,
// however it ends, so that none outlives the mapping call.
class TemporaryLetters {
public:
    explicit TemporaryLetters(Volumes& volumes) : volumes_(volumes) {}
    ~TemporaryLetters() {
        for (const auto& device : defined_) volumes_.RemoveDosDevice(device);
    }
    TemporaryLetters(const TemporaryLetters&) = delete;
    TemporaryLetters& operator=(const TemporaryLetters&) = delete;

    void Define(const std::string& device, const std::string& target) {
        volumes_.DefineRawDosDevice(device, target);
        defined_.push_back(device);
    }
    void Remove(const std::string& device) {
        volumes_.RemoveDosDevice(device);
        defined_.erase(std::find(defined_.begin(), defined_.end(), device));
    }

private:
    Volumes& volumes_;
    std::vector<std::string> defined_;
};

bool DriveExists(Drives& drives, char letter) {
    letter = ToUpperAscii(letter);
    if (letter < 'A' || letter > 'Z') return false;
    return drives.TotalBytes(letter).has_value();
}

std::string FindFreeDriveLetter(Drives& drives) {
    for (const char* l = kFreeLetterOrder; *l; ++l)
        if (!DriveExists(drives, *l)) return std::string(1, *l) + ":";
    return "";
}

bool DiskMapper::DriveExists(char letter) { return qw::DriveExists(p_.drives, letter); }

std::string DiskMapper::FindFreeDriveLetter() { return qw::FindFreeDriveLetter(p_.drives); }

VolumeDiskNumbers DiskMapper::GetVolumeDiskNumbers(char letter) {
    VolumeDiskNumbers out;
    if (const auto n = p_.volumes.DeviceNumber(ToUpperAscii(letter))) {
        out.disk = std::to_string(n->deviceNumber);
        out.partition = std::to_string(n->partitionNumber);
    }
    return out;
}

std::string DiskMapper::GetVolumeDiskNumber(char letter) { return GetVolumeDiskNumbers(letter).disk; }

std::string DiskMapper::GetVolumePartitionNumber(char letter) { return GetVolumeDiskNumbers(letter).partition; }

DiskPartitionRef DiskMapper::GetDirectDiskPartition(char letter) {
    const auto n = p_.volumes.DeviceNumber(ToUpperAscii(letter));
    if (!n) return DiskPartitionRef::Nil();
    return DiskPartitionRef::Of(static_cast<int>(n->deviceNumber) + 1, static_cast<int>(n->partitionNumber));
}

DiskExtent DiskMapper::GetFirstDiskExtent(char letter) {
    return p_.volumes.FirstExtent(ToUpperAscii(letter)).value_or(DiskExtent{});
}

bool DiskMapper::IsUsbVolume(char letter) { return p_.volumes.BusType(ToUpperAscii(letter)) == kBusTypeUsb; }

bool DiskMapper::IsGptVolume(char letter) {
    return p_.volumes.PartitionStyle(ToUpperAscii(letter)) == kPartitionStyleGpt;
}

std::string DiskMapper::GetDosDeviceTarget(const std::string& device) { return p_.volumes.QueryDosDevice(device); }

std::optional<uint32_t> DiskMapper::DiskNumberOf(char letter) {
    const auto n = p_.volumes.DeviceNumber(ToUpperAscii(letter));
    // A CD drive answers with its own numbering, which says nothing about disks.
    if (!n || n->deviceType != kFileDeviceDisk) return std::nullopt;
    return n->deviceNumber;
}

bool DiskCensus::IsUsb(uint32_t disk) const { return std::find(usb.begin(), usb.end(), disk) != usb.end(); }

std::optional<uint32_t> DiskCensus::OnlyFixedDisk() const {
    if (!enumerated) return std::nullopt;
    std::optional<uint32_t> only;
    for (uint32_t d : present) {
        if (IsUsb(d)) continue;
        if (only) return std::nullopt;
        only = d;
    }
    return only;
}

int DiskCensus::ToolDisk(uint32_t disk) const {
    if (IsUsb(disk)) return 0;
    if (OnlyFixedDisk() == disk) return 1;
    if (!firmware.read) return 0;
    int n = 1;
    for (std::size_t e = 0; e < firmware.entries.size(); ++e) {
        const auto& entry = firmware.entries[e];
        // A drive no disk answers, or one that two disks could be: the tool's count behind it
        // cannot be known, so neither can this disk's.
        if (entry.size() != 1) return 0;
        if (entry[0] == disk) {
            for (std::size_t later = e + 1; later < firmware.entries.size(); ++later)
                if (std::find(firmware.entries[later].begin(), firmware.entries[later].end(), disk) !=
                    firmware.entries[later].end())
                    return 0;  // listed twice: which place is its own?
            return n;
        }
        if (!IsUsb(entry[0])) ++n;
    }
    return 0;  // the BIOS did not list it: the RAM system would find it only after the listed ones
}

std::optional<uint32_t> DiskCensus::FirmwareBootDisk() const {
    if (const auto only = OnlyFixedDisk()) return only;
    if (!firmware.read || firmware.entries.empty() || firmware.entries[0].size() != 1) return std::nullopt;
    return firmware.entries[0][0];
}

std::optional<uint32_t> SignatureOfIdentifier(const std::string& text) {
    const std::string id = text.substr(0, text.find('\0'));
    const auto hex = [](const std::string& s) {
        return s.size() == 8 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    if (id.size() != 19 || id[8] != '-' || id[17] != '-' || !hex(id.substr(0, 8)) || !hex(id.substr(9, 8)) ||
        (id[18] != 'A' && id[18] != 'X'))
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(id.substr(9, 8), nullptr, 16));
}

FirmwareList DiskMapper::ReadFirmwareList(const std::vector<uint32_t>& present) {
    FirmwareList list;
    const uint32_t hklm = ParseRegPath("HKEY_LOCAL_MACHINE").root;
    const bool view64 = true;  // HARDWARE is not redirected; either view reads it
    // Windows lists sub-keys by name ("10" before "2"): the places are numbers.
    const auto numbered = [&](const std::string& key) {
        std::vector<std::pair<unsigned long, std::string>> out;
        for (const auto& name : p_.registry.SubKeys(hklm, key, view64).value_or(std::vector<std::string>{}))
            if (!name.empty() && name.size() <= 4 && name.find_first_not_of("0123456789") == std::string::npos)
                out.emplace_back(std::stoul(name), name);
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::pair<uint32_t, uint32_t>> signatures;  // disk, MBR signature
    for (uint32_t d : present)
        if (const auto s = p_.volumes.DiskSignature(d)) signatures.emplace_back(d, *s);
    const std::string adapters = "HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";
    for (const auto& [a, adapter] : numbered(adapters)) {
        const std::string controllers = adapters + "\\" + adapter + "\\DiskController";
        for (const auto& [c, controller] : numbered(controllers)) {
            const std::string peripherals = controllers + "\\" + controller + "\\DiskPeripheral";
            for (const auto& [n, peripheral] : numbered(peripherals)) {
                const auto value = p_.registry.Query(hklm, peripherals + "\\" + peripheral, "Identifier", view64);
                const auto signature = value && value->type == kRegSz ? SignatureOfIdentifier(value->data) : std::nullopt;
                std::vector<uint32_t> disks;
                // An entry that cannot be read still takes its place in the BIOS's count.
                if (signature)
                    for (const auto& [disk, s] : signatures)
                        if (s == *signature) disks.push_back(disk);
                list.entries.push_back(disks);
                list.read = true;
            }
        }
    }
    return list;
}

DiskCensus DiskMapper::TakeCensus() {
    DiskCensus c;
    const auto note = [](std::vector<uint32_t>& list, uint32_t disk) {
        if (std::find(list.begin(), list.end(), disk) == list.end()) list.push_back(disk);
    };
    for (uint32_t d = 0; d < kMaxDisks; ++d) {
        const auto bus = p_.volumes.PhysicalDiskBusType(d);
        if (!bus) continue;
        c.enumerated = true;
        note(c.present, d);
        if (*bus == kBusTypeUsb) note(c.usb, d);
    }
    for (char l = kFirstScanned; l <= kLastScanned; ++l) {
        const auto n = DiskNumberOf(l);
        if (!n || *n >= kMaxDisks) continue;
        note(c.present, *n);
        if (IsUsbVolume(l)) note(c.usb, *n);
    }
    c.firmware = ReadFirmwareList(c.present);
    // UEFI leaves no BIOS list. The RAM system then counts the fixed disks with Windows' disk
    // (the one its ESP is on) first and the others in the system's order; the job's
    // identities hold the imaging tool to the right disks should it count otherwise.
    if (!c.firmware.read && c.enumerated && p_.system.BootFirmware() == Firmware::Uefi) {
        const std::string systemDrive = p_.env.Get("SystemDrive").value_or("");
        const auto windowsDisk = systemDrive.size() == 2 ? DiskNumberOf(systemDrive[0]) : std::nullopt;
        if (windowsDisk && !c.IsUsb(*windowsDisk)) {
            c.firmware.read = true;
            c.firmware.entries.push_back({*windowsDisk});
            for (uint32_t d : c.present)
                if (d != *windowsDisk && !c.IsUsb(d)) c.firmware.entries.push_back({d});
        }
    }
    return c;
}

uint32_t DiskMapper::DiskCount(const DiskCensus& census) {
    uint32_t onVolumes = 0, present = 0;
    for (char l = kFirstScanned; l <= kLastScanned; ++l)
        if (const auto n = DiskNumberOf(l); n && *n < kMaxDisks) onVolumes = std::max(onVolumes, *n + 1);
    for (uint32_t d : census.present)
        if (d < kMaxDisks) present = std::max(present, d + 1);
    RegistryReader reader(p_.registry, p_.system);
    const uint32_t counted = reader.ReadRegDword(kDiskEnumKey, "Count");
    // The value can be missing, stale or nonsense; the disks themselves cannot.
    const uint32_t upper = std::max(present, onVolumes);
    if (counted == 0 || counted < onVolumes || counted > upper) return upper;
    return counted;
}

std::optional<bootjob::PartitionIdentity> DiskMapper::GetPartitionIdentity(char letter) {
    const auto number = DiskNumberOf(letter);
    const auto extent = p_.volumes.FirstExtent(ToUpperAscii(letter));
    if (!number || !extent || extent->startingOffset < 0) return std::nullopt;
    const auto signature = p_.volumes.DiskSignature(*number);
    if (!signature) {
        // A GPT disk by its disk GUID, and only where its table lists the volume's start. Only
        // on UEFI: a BIOS lists its disks by MBR signature, and the BIOS routes leave GPT alone.
        if (p_.system.BootFirmware() != Firmware::Uefi) return std::nullopt;
        const auto layout = p_.volumes.PhysicalDiskLayout(*number);
        if (!layout || layout->style != kPartitionStyleGpt || !bootjob::IsGuidText(layout->gptDiskGuid)) return std::nullopt;
        const bool listed = std::any_of(layout->partitions.begin(), layout->partitions.end(),
                                        [&](const LayoutPartition& p) { return p.offset == extent->startingOffset; });
        if (!listed) return std::nullopt;
        return bootjob::PartitionIdentity{"gpt:" + layout->gptDiskGuid, static_cast<uint64_t>(extent->startingOffset)};
    }
    return bootjob::PartitionIdentity{bootjob::MbrDiskIdentity(*signature), static_cast<uint64_t>(extent->startingOffset)};
}

DiskPartitionRef DiskMapper::GetOrderedDiskPartition(char letter) {
    orderUnknown_ = false;
    const DiskCensus census = TakeCensus();
    VolumeOrderTable table;
    for (char l = kFirstScanned; l <= kLastScanned; ++l) {
        // The imaging tool does not see USB disks, so their volumes take no place in the
        // order, and the scan goes on behind them.
        if (IsUsbVolume(l)) continue;
        if (p_.drives.DriveType(l) != kDriveFixed) continue;
        const auto number = DiskNumberOf(l);
        if (!number || census.IsUsb(*number)) continue;
        // A volume whose place on its disk is unknown cannot be ranked: ranking it at offset
        // 0 of disk 0 would move every other volume of that disk one place back.
        const auto extent = p_.volumes.FirstExtent(l);
        if (!extent) continue;
        table.Insert(l, *extent);
    }
    const auto found = table.Find(letter);
    if (!found) return DiskPartitionRef::Nil();
    const int disk = census.ToolDisk(static_cast<uint32_t>(found->disk - 1));
    if (disk <= 0) {
        orderUnknown_ = !census.IsUsb(static_cast<uint32_t>(found->disk - 1));
        return DiskPartitionRef::Nil();
    }
    const VolumeOrderEntry* row = nullptr;
    for (const auto& r : table.rows())
        if (r.letter == ToUpperAscii(letter)) row = &r;
    // The partition table counts every partition, lettered or not; the letters alone miss
    // the unlettered ones in front of the volume.
    if (const auto offsets = p_.volumes.PhysicalDiskPartitionOffsets(row->extentDiskNumber)) {
        if (std::find(offsets->begin(), offsets->end(), row->extentStartingOffset) == offsets->end())
            return DiskPartitionRef::Nil();  // the table does not know the volume: no number can be trusted
        const auto before = std::count_if(offsets->begin(), offsets->end(),
                                          [&](int64_t o) { return o < row->extentStartingOffset; });
        return DiskPartitionRef::Of(disk, static_cast<int>(before) + 1);
    }
    return DiskPartitionRef::Of(disk, found->partition);
}

bool DiskMapper::LetterUnletteredPartitions(uint32_t disk, const std::vector<std::string>& lettered,
                                            TemporaryLetters& temporary) {
    // Partition numbers have gaps (logical drives start at 5), so a few numbers that lead
    // nowhere do not end the search; the first partition is always tried.
    int misses = 0;
    for (uint32_t n = 1; n <= kMaxProbedPartitions && (n <= 4 || misses < kProbeMisses); ++n) {
        const std::string path = PartitionDevicePath(std::to_string(disk), std::to_string(n));
        if (std::find(lettered.begin(), lettered.end(), path) != lettered.end()) {
            misses = 0;
            continue;
        }
        const std::string free = FindFreeDriveLetter();
        if (free.empty()) return false;
        temporary.Define(free, path);
        if (!EqualsIgnoreAsciiCase(p_.volumes.QueryDosDevice(free), path)) return false;
        if (DiskNumberOf(free[0])) {
            misses = 0;
        } else {
            temporary.Remove(free);  // no such partition; the letter serves the next number
            ++misses;
        }
    }
    return true;
}

DiskPartitionRef DiskMapper::GetImagingDiskPartition(char letter) {
    std::vector<std::string> lettered;
    for (char l = kFirstScanned; l <= kLastScanned; ++l) {
        if (IsUsbVolume(l)) continue;
        if (p_.drives.DriveType(l) != kDriveFixed) continue;
        const VolumeDiskNumbers n = GetVolumeDiskNumbers(l);
        lettered.push_back(PartitionDevicePath(n.disk, n.partition));
    }

    const DiskCensus census = TakeCensus();
    const uint32_t diskCount = DiskCount(census);
    TemporaryLetters temporary(p_.volumes);
    // Disks whose unlettered first partition could not be given a letter: their volumes
    // cannot be ranked, and ranking them anyway would name the wrong partition.
    std::vector<uint32_t> unranked;
    for (uint32_t i = 0; i < diskCount; ++i) {
        if (census.IsUsb(i)) continue;  // not numbered by the tool, so not ranked either
        // A disk whose partition table answers is numbered from it, without letters.
        if (p_.volumes.PhysicalDiskPartitionOffsets(i)) continue;
        if (!LetterUnletteredPartitions(i, lettered, temporary)) unranked.push_back(i);
    }
    const DiskPartitionRef ref = GetOrderedDiskPartition(letter);
    if (ref.nil || unranked.empty()) return ref;
    const auto number = p_.volumes.DeviceNumber(ToUpperAscii(letter));
    if (!number || std::find(unranked.begin(), unranked.end(), number->deviceNumber) != unranked.end())
        return DiskPartitionRef::Nil();
    return ref;
}

}  // namespace qw
