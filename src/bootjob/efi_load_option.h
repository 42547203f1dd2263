#pragma once
// Firmware boot entries as the UEFI variables hold them: Boot#### (an EFI_LOAD_OPTION: its
// attributes, a UTF-16 description and a device path naming a GPT partition and a file on it),
// BootOrder (UINT16s) and BootNext (one UINT16). Made and read by the staging, the boot-time
// contract and the simulated PC alike. Portable: no OS headers; little-endian bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw::bootjob {

inline constexpr uint32_t kLoadOptionActive = 1;

// HD(n,GPT,<guid>,start,size)/\path: the partition by its GPT entry, the file on it.
struct EfiLoadOption {
    uint32_t attributes = kLoadOptionActive;
    std::string description;    // UTF-8
    uint32_t partitionNumber = 0;  // the GPT entry's number, from 1
    uint64_t startLba = 0;
    uint64_t sizeLba = 0;
    std::string partitionGuid;  // GuidText form (bootjob/disk_identity.h)
    std::string filePath;       // "\EFI\qingwei\once\shimx64.efi"; empty when the path names no file
    bool hasHardDrive = false;  // the device path starts with a GPT hard-drive node
};

// The variable's bytes; empty when the description is no UTF-8 or the GUID no GUID text.
std::string EncodeLoadOption(const EfiLoadOption& option);
// nullopt for bytes that are no load option. A device path of other nodes (a PCI path, a
// vendor's node) reads with hasHardDrive false and the first file path found, if any.
std::optional<EfiLoadOption> DecodeLoadOption(const std::string& bytes);

// "Boot0007" for 7; and back, nullopt for any other name (four upper-case hex digits).
std::string BootVariableName(uint16_t number);
std::optional<uint16_t> BootVariableNumber(const std::string& name);

std::string EncodeUint16List(const std::vector<uint16_t>& values);
// nullopt for an odd number of bytes.
std::optional<std::vector<uint16_t>> DecodeUint16List(const std::string& bytes);

// Paths on FAT compared as the firmware and Windows do: ignoring ASCII case, '/' as '\'.
bool SameEfiPath(const std::string& a, const std::string& b);

}  // namespace qw::bootjob
