#pragma once
// Volume answers Wine does not give, stated for a test prefix. Wine 8 answers a volume's
// device number and bus type but no disk extents (success with a count of 0) and no partition
// information (ERROR_NOT_SUPPORTED); without extents every letter maps to "nil" and no staging
// can be made. This layer passes Wine's answer on where it gives one and otherwise states the
// prefix's layout: C: partition 1 (1 MiB to 40 GiB) and D: partition 2 (20 GiB after it) of
// disk 0, MBR (signature 51570001), ATA. Device names always go to Wine. Used by the staging test program and, with
// the test switch QW_TEST_STATED_LAYOUT (docs/test-switches.md), by the stand-in build.
#include <set>
#include <string>

#include "platform/api/registry.h"
#include "platform/api/volumes.h"

namespace qw::win32 {

inline const char* const kStatedLayoutVariable = "QW_TEST_STATED_LAYOUT";
// The stated disk's MBR signature.
inline constexpr uint32_t kStatedSignature = 0x51570001;

class StatedLayout : public Volumes {
public:
    explicit StatedLayout(Volumes& wine) : wine_(wine) {}

    std::optional<StorageDeviceNumber> DeviceNumber(char letter) override;
    std::optional<DiskExtent> FirstExtent(char letter) override;
    std::optional<uint32_t> PartitionStyle(char letter) override;
    std::optional<uint32_t> BusType(char letter) override;
    std::optional<uint32_t> PhysicalDiskBusType(uint32_t disk) override { return wine_.PhysicalDiskBusType(disk); }
    std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t disk) override {
        return wine_.PhysicalDiskPartitionOffsets(disk);
    }
    // Disk 0's MBR signature where Wine gives none (it answers no physical drive).
    std::optional<uint32_t> DiskSignature(uint32_t disk) override;
    // Wine's, as the partition offsets are: the stated layout gives no partition table.
    std::optional<DriveLayout> PhysicalDiskLayout(uint32_t disk) override { return wine_.PhysicalDiskLayout(disk); }
    // Wine's, as the layout is: the stated disk has no sectors to read, so it tells nothing.
    std::optional<bool> IsBitLockerVolume(char letter) override { return wine_.IsBitLockerVolume(letter); }
    void DefineRawDosDevice(const std::string& device, const std::string& target) override {
        wine_.DefineRawDosDevice(device, target);
    }
    void RemoveDosDevice(const std::string& device) override { wine_.RemoveDosDevice(device); }
    std::string QueryDosDevice(const std::string& device) override { return wine_.QueryDosDevice(device); }

    // "C: first disk extent", ...: every answer that was stated rather than Wine's.
    const std::set<std::string>& stated() const { return stated_; }

private:
    // The letter's partition number in the stated layout, 0 for a letter outside it.
    int StatedPartition(char letter, const char* what, bool wineAnswered);
    Volumes& wine_;
    std::set<std::string> stated_;
};

// The BIOS's disk list a Windows boot loader leaves under HKLM\HARDWARE (Wine writes none),
// stated for the stated layout's one disk: DiskPeripheral\0 naming its signature. Every
// other key and value is Wine's.
class StatedRegistry : public Registry {
public:
    StatedRegistry(Registry& wine, StatedLayout& layout) : wine_(wine), layout_(layout) {}
    std::optional<RegValue> Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                  bool view64) override;
    std::optional<std::vector<std::string>> SubKeys(uint32_t root, const std::string& subKey, bool view64) override;

private:
    // True when Wine has the adapters' key itself: then nothing is stated.
    bool WineHasList(bool view64);
    Registry& wine_;
    StatedLayout& layout_;
};

}  // namespace qw::win32
