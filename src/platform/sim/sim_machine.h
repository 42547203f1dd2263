#pragma once
// A simulated PC kept in a folder: machine.json (the profile and the machine's
// state) and volumes/<id>/ holding each volume's files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/registry.h"
#include "platform/api/system.h"

namespace qw::sim {

// A profile or machine folder that cannot be used; the message names the file and the problem.
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SimPartition {
    std::string volumeId;  // folder name under volumes/
    char letter = 0;       // 0 when unlettered
    uint32_t number = 0;   // the system's partition number
    int64_t offset = 0;    // bytes from the start of the disk
    int64_t length = 0;
    uint64_t freeBytes = 0;
    std::string fileSystem = "NTFS";
    std::string label;
    bool active = false;   // marked active in its disk's partition table (what the MBR code starts)
    bool windows = false;  // holds the running Windows
    // BitLocker-encrypted: Windows reads its files, which the RAM system cannot; its first
    // sector carries the "-FVE-FS-" signature instead of a file system's.
    bool bitlocker = false;
    // GPT disks only, empty on MBR: the partition type as GUID text (the profile's, or its
    // default: the EFI system partition's type or Microsoft basic data), and the profile's
    // unique GUID of the partition (otherwise drawn per machine: SimMachine::PartitionGuid).
    std::string typeGuid;
    std::optional<std::string> partitionGuid;
};

struct SimDisk {
    uint32_t number = 0;
    std::string bus = "sata";  // "ata", "sata", "scsi", "nvme", "usb"
    std::string style = "mbr";  // "mbr" or "gpt"
    bool removable = false;     // a USB stick reports DRIVE_REMOVABLE
    // Boot code in the master boot record: "windows" starts the active partition, "foreign"
    // is another boot manager that does not; an MBR tool's rewrite is kept in the state.
    std::string mbrCode = "windows";
    std::optional<uint32_t> signature;  // the profile's MBR signature; otherwise drawn per machine
    std::optional<std::string> gptDiskGuid;  // the profile's GPT disk GUID (GUID text); otherwise drawn
    std::vector<SimPartition> partitions;
};

struct SimOtherDrive {
    char letter = 0;
    uint32_t type = 0;  // DriveKind
    bool media = false;  // a CD drive with a disc in it: its files live in volumes/<mediaId>/
    std::string mediaLabel;
    uint64_t mediaBytes = 0;
    std::string mediaId() const { return std::string("cd") + letter; }
};

struct SimProfile {
    std::string description;
    std::optional<VersionRecord> version;  // nullopt: the version query fails
    uint16_t processorArchitecture = 0;
    std::optional<uint16_t> nativeArchitecture;  // nullopt: entry point missing
    std::optional<bool> wow64;                   // nullopt: entry point missing
    int serverR2 = 0;
    Firmware firmware = Firmware::Bios;
    // UEFI only: whether Secure Boot is on, and the certificates db holds, by their subject's
    // text (a Secured-core PC lacks Microsoft's third-party CA).
    bool secureBoot = true;
    std::vector<std::string> uefiDb{"Microsoft Windows Production PCA 2011", "Microsoft Corporation UEFI CA 2011"};
    uint32_t threadLocale = 2052;  // Chinese (PRC)
    std::map<std::string, std::string> environment;
    std::string currentDirectory = "C:\\";
    std::string programPath;
    std::vector<std::string> programArguments;  // the command line after the program's name
    // Key path as written (root name in full) -> value name -> value.
    std::map<std::string, std::map<std::string, RegValue>> registry;
    std::vector<SimDisk> disks;
    std::vector<SimOtherDrive> otherDrives;
    uint32_t bootDisk = 0;   // the disk the firmware starts (first in BIOS order)
    // The BIOS's order of the disks (disk numbers, the boot disk first); empty: the boot disk,
    // then the others in the system's order.
    std::vector<uint32_t> firmwareOrder;
    bool bootFiles = true;   // `Create` adds the boot manager's files the profile lacks
    // What `Create` puts on the volumes: folders, files (path -> content) and attribute
    // letters (path -> "RHSA" letters), as full Windows paths.
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Junctions: a folder path -> the folder it leads to (made as a host symbolic link, which
    // listings report as a reparse point), made after the folders and files.
    std::vector<std::pair<std::string, std::string>> junctions;
};

// The whole content of a file on the host; empty when it cannot be read.
std::string ReadHostFile(const std::filesystem::path& file);

// Parses a profile's JSON text; `source` names the file in error messages.
SimProfile ParseProfile(const std::string& jsonText, const std::string& source);

class SimMachine {
public:
    // Creates a machine folder from a profile file (its initial files and folders included).
    // The folder must be new or empty; a failure leaves nothing behind.
    static SimMachine Create(const std::filesystem::path& profileFile, const std::filesystem::path& dir);
    // Opens an existing machine folder, reading and checking all its files first.
    static SimMachine Open(const std::filesystem::path& dir);

    const std::filesystem::path& dir() const { return dir_; }
    SimProfile& profile() { return profile_; }
    const SimProfile& profile() const { return profile_; }

    // The partition a drive letter names: its own letter, or a temporary letter defined
    // to a partition device path.
    const SimPartition* PartitionOfLetter(char letter) const;
    // "\Device\Harddisk<d>\Partition<n>" (n as the system numbers it) or
    // "\Device\HarddiskVolume<n>"; nullptr when none.
    const SimPartition* PartitionOfDevicePath(const std::string& devicePath) const;
    const SimDisk* DiskOfPartition(const SimPartition& partition) const;
    // The partition the firmware starts the boot manager from, which holds its store: with
    // BIOS firmware the boot disk's active partition; with UEFI firmware the EFI system
    // partition, the boot disk's first partition of that type (an MBR boot disk's active
    // partition). nullptr when none.
    const SimPartition* ActivePartition() const;
    // The partition marked as holding the running Windows; nullptr when none.
    const SimPartition* WindowsPartition() const;
    // The disc folder of a CD drive with media; nullopt for other letters.
    std::optional<std::filesystem::path> MediaFolder(char letter) const;
    // The CD drive of this letter when a disc is in it; nullptr otherwise.
    const SimOtherDrive* DiscDrive(char letter) const;
    // True for a host path on a disc, which nothing can write.
    bool OnDisc(const std::filesystem::path& host) const;

    // Temporary letters (DefineDosDevice with a raw target). They live until the next
    // start of the machine, so they are kept in the machine's state file.
    const std::map<char, std::string>& TempLetters() const { return tempLetters_; }
    void DefineTempLetter(char letter, const std::string& devicePath);
    void RemoveTempLetter(char letter);
    void ClearTempLetters();
    const SimDisk* DiskOfLetter(char letter) const;
    std::filesystem::path VolumeFolder(const SimPartition& partition) const;
    // The volume's free space now: the profile's free space less what copies have put on the
    // volume since the machine was made (deletes give it back, up to that). Files the profile
    // or a test places are part of the used space the profile's figure already leaves out.
    uint64_t FreeBytes(const SimPartition& partition) const;
    // Bytes a copy added to (or a delete took from) the volume a Windows path lies on.
    void NoteCopiedBytes(const std::string& windowsPath, int64_t delta);
    // The free space of the volume a drive letter names; nullopt for other letters.
    std::optional<uint64_t> FreeBytesOfLetter(char letter) const;

    // Host path of a Windows path on this machine; nullopt when no volume answers the drive.
    // Names match ignoring ASCII case, as on Windows.
    std::optional<std::filesystem::path> HostPath(const std::string& windowsPath) const;
    // The path with a WOW64 program's <windows folder>\Sysnative\ read as System32\.
    std::string WithoutSysnative(const std::string& windowsPath) const;

    // Small named values of the machine's state that survive until changed (MBR code
    // written by a tool, a requested restart); nullopt when unset.
    std::optional<std::string> StateValue(const std::string& key) const;
    void SetStateValue(const std::string& key, std::optional<std::string> value);

    // The disk's MBR signature and the volume's serial number. Each machine draws its own when
    // it is created, as partitioning and formatting do on a real PC; the state values named
    // by the keys below change them (another PC's disks in a test).
    uint32_t DiskSignature(const SimDisk& disk) const;
    // What the imaging tool reads off the disk: "mbr:<signature>", or "gpt:<disk GUID>" for a
    // GPT disk.
    std::string DiskIdentity(const SimDisk& disk) const;
    // A GPT disk's GUID as GUID text: the state value "disk-guid-<N>", else the profile's,
    // else drawn like the signature.
    std::string GptDiskGuid(const SimDisk& disk) const;
    // A GPT partition's unique GUID: the profile's, else drawn per machine. Empty on MBR disks.
    std::string PartitionGuid(const SimPartition& partition) const;
    uint32_t VolumeSerial(const SimPartition& partition) const;
    // Whether the volume is BitLocker-encrypted now: as the profile says, until something
    // formats the partition (SetBitLockerGone, kept in the machine's state).
    bool IsBitLocker(const SimPartition& partition) const;
    void SetBitLockerGone(const SimPartition& partition);
    // The names of the state values that start with `prefix`.
    std::vector<std::string> StateKeys(const std::string& prefix) const;
    static std::string DiskSignatureKey(uint32_t disk) { return "disk-signature-" + std::to_string(disk); }
    static std::string DiskGuidKey(uint32_t disk) { return "disk-guid-" + std::to_string(disk); }
    static std::string VolumeSerialKey(const std::string& volumeId) { return "volume-serial-" + volumeId; }

    // Appends one line to the machine's event log (documents opened, restarts, ...).
    void LogEvent(const std::string& line) const;

private:
    SimMachine(std::filesystem::path dir, SimProfile profile) : dir_(std::move(dir)), profile_(std::move(profile)) {}
    void LoadState();
    void SaveState() const;
    void Populate(const std::string& source);
    std::filesystem::path dir_;
    SimProfile profile_;
    std::map<char, std::string> tempLetters_;
    std::map<std::string, std::string> stateValues_;
};

}  // namespace qw::sim
