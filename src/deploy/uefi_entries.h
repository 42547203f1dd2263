#pragma once
// The UEFI route's work with the firmware: the EFI system partition this PC starts from, its
// boot entries (Boot####, BootOrder, BootNext) and whether shim can start under Secure Boot.
// The names are bootjob/uefi_names.h's; the bytes bootjob/efi_load_option.h's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootjob/uefi_names.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

// The ESP as the partition table lists it.
struct EspLocation {
    uint32_t disk = 0;             // storage-stack number
    uint32_t partitionNumber = 0;  // from 1, the table's order: the GPT entry and \Device\HarddiskN\PartitionM
    int64_t offset = 0, length = 0;
    std::string partitionGuid;
    std::string Device() const;
};

// The partition BootCurrent's entry names by GPT partition GUID (this start came from it),
// else the first partition of the ESP type on Windows' disk. nullopt when neither is found.
std::optional<EspLocation> FindEsp(Platform& platform);

// Whether the firmware would start Debian's shim: Secure Boot off, or db holding one of
// kShimSignerCertificates.
enum class ShimStart { Allowed, Blocked, Unreadable };
ShimStart ShimCanStart(Platform& platform);

// A global variable's bytes; nullopt when absent. `failed` tells a read that failed.
std::optional<std::string> ReadGlobal(Platform& platform, const std::string& name, bool& failed);
// Writes (empty bytes: deletes) with kEfiVariableAttributes and reads it back.
bool WriteGlobal(Platform& platform, const std::string& name, const std::string& bytes);

// The lowest Boot#### number no variable has: Boot0000 upward until one is absent. nullopt
// when a read fails first.
std::optional<uint16_t> LowestFreeBootNumber(Platform& platform);

// The entry that starts `set`'s shim on the ESP.
std::string SetEntryBytes(const EspLocation& esp, const bootjob::UefiSetNames& set);
// Whether the load option's bytes start `folder`'s shim (compared ignoring case): an entry
// of ours, whatever its number.
bool StartsSetShim(const std::string& entryBytes, const char* folder);

// The Boot#### numbers that exist and start `folder`'s shim: those in BootOrder and the run
// from Boot0000 up to the first absent one. nullopt when a read fails.
std::optional<std::vector<uint16_t>> EntriesStarting(Platform& platform, const char* folder);

// The set on the ESP for a lasting or a one-time staging.
const bootjob::UefiSetNames& UefiSetOf(bool lasting);

}  // namespace qw
