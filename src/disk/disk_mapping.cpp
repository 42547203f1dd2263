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

std::string PartitionDevicePath(const std::string& disk, const std::string& partition) {
    return "\\Device\\Harddisk" + disk + "\\Partition" + partition;
}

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

private:
    Volumes& volumes_;
    std::vector<std::string> defined_;
};

}  // namespace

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

DiskPartitionRef DiskMapper::GetOrderedDiskPartition(char letter) {
    DiskPartitionRef result = DiskPartitionRef::Nil();
    VolumeOrderTable table;
    for (char l = kFirstScanned; l <= kLastScanned; ++l) {
        // Volumes behind a USB disk are not ordered; the requested volume then gets the
        // storage stack's own numbers unless it was ordered before the stop.
        if (IsUsbVolume(l)) {
            result = GetDirectDiskPartition(letter);
            break;
        }
        if (p_.drives.DriveType(l) != kDriveFixed) continue;
        if (GetDirectDiskPartition(l).nil) continue;
        // A volume whose place on its disk is unknown cannot be ranked: ranking it at offset
        // 0 of disk 0 would move every other volume of that disk one place back.
        const auto extent = p_.volumes.FirstExtent(l);
        if (!extent) continue;
        table.Insert(l, *extent);
    }
    if (const auto found = table.Find(letter)) result = *found;
    return result;
}

DiskPartitionRef DiskMapper::GetImagingDiskPartition(char letter) {
    std::vector<std::string> lettered;
    for (char l = kFirstScanned; l <= kLastScanned; ++l) {
        if (IsUsbVolume(l)) break;
        if (p_.drives.DriveType(l) != kDriveFixed) continue;
        const VolumeDiskNumbers n = GetVolumeDiskNumbers(l);
        lettered.push_back(PartitionDevicePath(n.disk, n.partition));
    }

    RegistryReader reader(p_.registry, p_.system);
    const uint32_t diskCount = reader.ReadRegDword(kDiskEnumKey, "Count");
    TemporaryLetters temporary(p_.volumes);
    // Disks whose unlettered first partition could not be given a letter: their volumes
    // cannot be ranked, and ranking them anyway would name the wrong partition.
    std::vector<uint32_t> unranked;
    for (uint32_t i = 0; i < diskCount; ++i) {
        const std::string first = PartitionDevicePath(std::to_string(i), "1");
        if (std::find(lettered.begin(), lettered.end(), first) != lettered.end()) continue;
        const std::string free = FindFreeDriveLetter();
        if (free.empty()) {
            unranked.push_back(i);
            continue;
        }
        temporary.Define(free, first);
        if (!EqualsIgnoreAsciiCase(p_.volumes.QueryDosDevice(free), first)) unranked.push_back(i);
    }
    const DiskPartitionRef ref = GetOrderedDiskPartition(letter);
    if (ref.nil || unranked.empty()) return ref;
    const auto number = p_.volumes.DeviceNumber(ToUpperAscii(letter));
    if (!number || std::find(unranked.begin(), unranked.end(), number->deviceNumber) != unranked.end())
        return DiskPartitionRef::Nil();
    return ref;
}

}  // namespace qw
