#pragma once
// What a job names besides the imaging tool's numbers: the disk by its identity (the MBR
// signature, or the GPT disk GUID), the partition by where it starts on that disk, and the
// image by its SHA-256. Numbers are counted differently by Windows and at boot time; an
// identity is not, so a wrong number becomes a refusal instead of another partition written.
// Shared by the staging, the simulated PC and the boot-time tool. Portable: no OS headers.
//
// Texts, as the job line carries them in the tool's switches:
//   disk       "mbr:1a2b3c4d" (8 lower-case hex digits) or "gpt:<GUID>" (lower case, no braces)
//   partition  disk "@" starting offset in bytes, decimal: "mbr:1a2b3c4d@1048576"
//   image      "sha256:" and 64 lower-case hex digits
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootjob/ghost_numbering.h"

namespace qw::bootjob {

struct PartitionIdentity {
    std::string disk;     // "mbr:..." or "gpt:..."
    uint64_t offset = 0;  // bytes from the disk's start
    bool operator==(const PartitionIdentity&) const = default;
};

std::string MbrDiskIdentity(uint32_t signature);
// A GUID's 16 bytes in the order GPT headers and entries (and Windows' GUID in memory) keep
// them, mixed-endian, as lower-case text without braces: "c12a7328-f81f-11d2-ba4b-00a0c93ec93b".
// Empty unless there are exactly 16 bytes. Every GUID text of disks and partitions is this one.
std::string GuidText(const std::string& guidBytes);
// True for exactly the form GuidText gives.
bool IsGuidText(const std::string& text);
// "gpt:" and the GUID text of the disk GUID's 16 bytes; empty unless there are 16.
std::string GptDiskIdentity(const std::string& guidBytes);

std::string PartitionIdentityText(const PartitionIdentity& id);
// nullopt for anything that is not exactly the form above.
std::optional<PartitionIdentity> ParsePartitionIdentity(const std::string& text);

std::string ImageDigestText(const std::string& sha256Hex);
// The 64 hex digits of "sha256:<hex>"; nullopt for any other text.
std::optional<std::string> ParseImageDigest(const std::string& text);

// The disk identity the first sector and (for a protective MBR) the GPT header give: the
// MBR's signature at byte 440, or the GPT header's disk GUID when the table is GPT. Empty
// when the sectors say neither. `gptHeader` may be empty for an MBR disk.
std::string DiskIdentityOfSectors(const std::string& sector0, const std::string& gptHeader);
// True when sector 0's table is a protective MBR (type 0xEE): the GPT header decides.
bool IsProtectiveMbr(const std::string& sector0);

// The partition "d:p" names in the tool's numbering, checked against the identity the job
// gives for it: the disk found must carry that identity and the partition found must start
// at that offset. nullopt with the reason, which says what was found, otherwise. With
// `byIdentity` (the job's -qwbyid) a number the identity does not bear out gives way to the
// identity when exactly one disk the tool sees carries it and has a partition at the offset.
std::optional<PartitionIndex> ResolveIdentifiedRef(const std::vector<NumberedDisk>& disksInFirmwareOrder, int disk,
                                                   int partition, bool noUsb, const PartitionIdentity& id,
                                                   bool byIdentity, std::string& why);

}  // namespace qw::bootjob
