#pragma once
// Whether a staging record is this program's, written on this PC: the record ends with a seal,
// a keyed hash (HMAC-SHA-256) of its text under a secret kept beside it, and names the disks
// (MBR signatures) and volumes (serial numbers) it was written for. A record that another PC
// wrote, one copied from another PC, or one edited by hand is not trusted: the cancel acts on
// it with administrator rights, deleting files and importing boot configuration.
#include <optional>
#include <string>
#include <vector>

#include "platform/api/platform.h"

namespace qw {

inline const char* const kRecordKeyFileName = "qwstage.key";

// The secret's file beside the record.
std::string RecordKeyPath(const std::string& recordPath);
// The secret, 64 hex digits; nullopt when the file is missing or not of that form.
std::optional<std::string> ReadRecordKey(Platform& platform, const std::string& recordPath);
// Writes a fresh secret (replacing any) and protects it; nullopt when it cannot be written.
std::optional<std::string> NewRecordKey(Platform& platform, const std::string& recordPath);

std::string HmacSha256Hex(const std::string& key, const std::string& message);
// The last line of a sealed record: "seal=<64 hex digits>" and CR LF.
std::string SealLine(const std::string& key, const std::string& body);
// The text without its seal line when the seal holds; nullopt otherwise.
std::optional<std::string> Unseal(const std::string& key, const std::string& text);

// The disks and volumes a staging touches, as this PC numbers them (8 hex digits each).
struct MachineBinding {
    std::vector<std::string> diskSignatures;
    std::vector<std::string> volumeSerials;
};
// The signatures of the disks that hold these letters' volumes, and the volumes' serials.
MachineBinding BindingOf(Platform& platform, const std::vector<char>& letters);
// Holds when every signature is some disk's of this PC and every serial some fixed volume's;
// Unknown when one is missing and no disk (or no volume) answered at all.
enum class BindingCheck { Holds, Differs, Unknown };
BindingCheck CheckBinding(Platform& platform, const MachineBinding& binding);

}  // namespace qw
