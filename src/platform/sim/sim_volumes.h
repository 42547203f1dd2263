#pragma once
// Volume and disk queries answered from the simulated PC's disks.
#include "platform/api/volumes.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

class SimVolumes : public Volumes {
public:
    explicit SimVolumes(SimMachine& m) : m_(m) {}
    std::optional<StorageDeviceNumber> DeviceNumber(char letter) override;
    std::optional<DiskExtent> FirstExtent(char letter) override;
    std::optional<uint32_t> PartitionStyle(char letter) override;
    std::optional<uint32_t> BusType(char letter) override;
    std::optional<uint32_t> PhysicalDiskBusType(uint32_t disk) override;
    std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t disk) override;
    std::optional<uint32_t> DiskSignature(uint32_t disk) override;
    std::optional<DriveLayout> PhysicalDiskLayout(uint32_t disk) override;
    // The partition's encryption as it is now (SimMachine::IsBitLocker).
    std::optional<bool> IsBitLockerVolume(char letter) override;
    void DefineRawDosDevice(const std::string& device, const std::string& target) override;
    void RemoveDosDevice(const std::string& device) override;
    std::string QueryDosDevice(const std::string& device) override;

private:
    SimMachine& m_;
};

// The volume device path Windows reports for a lettered volume ("\Device\HarddiskVolume<n>").
std::string VolumeDevicePath(const SimMachine& m, const SimPartition& partition);
// STORAGE_BUS_TYPE of a profile's bus name ("usb" is 7); 0 (unknown) for a name the profile
// reader refuses.
uint32_t BusNumber(const std::string& bus);

}  // namespace qw::sim
