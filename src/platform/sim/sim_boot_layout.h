#pragma once
// Where a simulated PC keeps its boot manager, boot configuration and MBR code, and the
// order in which the firmware and boot-time programs see its disks.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qw::sim {

// Host path of a path inside a volume folder ("\Boot\BCD"; UTF-8), names matched ignoring
// case as the boot side matches them (bootjob/name_case.h).
std::filesystem::path PathInVolume(const std::filesystem::path& volumeRoot, const std::string& path);

// True when the partition holds this regular file ("\Boot\BCD_"), names matched ignoring case.
bool FileInVolume(const SimMachine& m, const SimPartition& partition, const std::string& path);

struct StoreLocation {
    const SimPartition* partition = nullptr;  // nullptr: the machine has no store partition
    std::string path;                         // inside that partition, "\Boot\BCD"
};
// The system store: \Boot\BCD on the active partition with BIOS firmware,
// \EFI\Microsoft\Boot\BCD on the EFI system partition (SimMachine::ActivePartition) with UEFI.
StoreLocation SystemStoreLocation(const SimMachine& m);
// The boot manager's file on the active partition: "\bootmgr", or its UEFI program.
std::string BootManagerFile(const SimMachine& m);

// A disk's boot code: "windows" or "foreign" as the profile says, or "standard" once the
// MBR tool has written its code (kept in the machine's state).
std::string EffectiveMbrCode(const SimMachine& m, const SimDisk& disk);
// State key recording the MBR tool's code on a disk.
std::string MbrCodeStateKey(uint32_t diskNumber);

// The disks as the firmware numbers them: the boot disk first, the others in the
// system's order behind it.
std::vector<const SimDisk*> BiosDiskOrder(const SimMachine& m);
// A disk's partitions in the order they lie on it.
std::vector<const SimPartition*> PartitionsOnDisk(const SimDisk& disk);
// The partition that "\Device\HarddiskVolumeN" or "\Device\HarddiskN\PartitionM" names.
const SimPartition* PartitionOfDevice(const SimMachine& m, const std::string& device);
// "disk0p2 (C:)" for reports.
std::string PartitionName(const SimPartition& p);

// The Windows loader entry of the stores `InstallBootFiles` makes.
inline constexpr const char* kWindowsEntryId = "{5b7e1c2a-0d4f-11e0-a1b2-00155d000001}";
// The running Windows' folder inside its partition ("\Windows"), from SystemRoot.
std::string SystemRootFolder(const SimMachine& m);

// Adds the boot files a profile does not give itself, so a new machine starts its
// Windows: generation 5 gets \ntldr and a boot.ini, generation 6 \bootmgr and a store
// whose only entry, the default, starts the Windows partition; the Windows folder gets
// the kernel or loader file the boot checks for.
void InstallBootFiles(SimMachine& m);

}  // namespace qw::sim
