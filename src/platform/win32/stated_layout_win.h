#pragma once
// Volume answers Wine does not give, stated for a test prefix. Wine 8 answers a volume's
// device number and bus type but no disk extents (success with a count of 0) and no partition
// information (ERROR_NOT_SUPPORTED); without extents every letter maps to "nil" and no staging
// can be made. This layer passes Wine's answer on where it gives one and otherwise states the
// prefix's layout: C: partition 1 (1 MiB to 40 GiB) and D: partition 2 (20 GiB after it) of
// disk 0, MBR, ATA. Device names always go to Wine. Used by the staging test program and, with
// the test switch QW_TEST_STATED_LAYOUT (docs/test-switches.md), by the stand-in build.
#include <set>
#include <string>

#include "platform/api/volumes.h"

namespace qw::win32 {

inline const char* const kStatedLayoutVariable = "QW_TEST_STATED_LAYOUT";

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
    std::optional<uint32_t> DiskSignature(uint32_t disk) override { return wine_.DiskSignature(disk); }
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

}  // namespace qw::win32
