#pragma once
// The PC as the boot-time runner sees it: its disks in BIOS order with their partitions,
// mounting, the imaging tool. The Linux layer implements it; tests use a fake.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bootjob/disk_identity.h"
#include "boottime/screen_draw.h"
#include "boottime/volume.h"

namespace qw::boottime {

struct PartitionInfo {
    std::string device;      // "/dev/sda1"; empty when the kernel made no node for it
    uint64_t offset = 0;     // bytes from the start of the disk
    uint64_t length = 0;     // bytes
    // "ntfs", "vfat", or empty when neither was recognised. Empty on an encrypted partition too:
    // whatever takes a file system as a reason to mount then leaves it alone.
    std::string fileSystem;
    // BitLocker-encrypted: "-FVE-FS-" where a file system's name would be. The RAM system
    // cannot read it: it is never mounted, only formatted whole as a restore's target.
    bool bitlocker = false;
    std::string fsUuid;      // as GRUB prints it, empty when unknown
    std::string gptGuid;     // the GPT entry's unique GUID, lower case; empty on MBR disks
    char windowsLetter = 0;  // Windows' letter: from its registry, or as a machine knows it; 0 when unknown
};

struct DiskInfo {
    std::string name;             // "sda"
    bool usb = false;
    bool gpt = false;
    uint32_t mbrSignature = 0;
    std::string gptDiskGuid;      // lower case; empty on MBR disks
    // "mbr:<signature>" or "gpt:<disk GUID>" (bootjob/disk_identity.h); empty when unknown.
    std::string Identity() const {
        if (gpt) return gptDiskGuid.empty() ? "" : "gpt:" + gptDiskGuid;
        return bootjob::MbrDiskIdentity(mbrSignature);
    }
    std::string order;            // how its place was found: "BIOS 0x80 (EDD)" or "kernel order"
    std::vector<PartitionInfo> partitions;  // in the order they lie on the disk
};

// What a dump that succeeded leaves in the tool's working folder beside its error file: the
// new image's SHA-256 as "sha256:<64 lower-case hex>" and CR LF.
inline constexpr const char* kImageDigestFile = "GHOSTSHA.TXT";

struct ToolResult {
    bool started = false;
    int exitStatus = -1;       // the tool's exit status, or 128 + signal
    bool errorFileFound = false;
    std::string errorFile;     // GHOSTERR.TXT's bytes
    std::string why;           // why it did not start
    std::string imageSha256;   // from kImageDigestFile (64 hex digits); empty when none or not of that form
};

// A UEFI firmware variable as efivarfs gives it: its attributes and its bytes.
struct EfiVariable {
    uint32_t attributes = 0;
    std::string bytes;
};

class Machine {
public:
    virtual ~Machine() = default;
    // Whether the PC started through UEFI firmware whose variables the machine reaches
    // (efivarfs on Linux). A BIOS PC has none, and the calls below then fail.
    virtual bool HasEfiVariables() { return false; }
    // What the person in front of the PC sees (boottime/screen_draw.h). While the imaging tool
    // runs, a machine with a screen moves the bar from the tool's own lines (state.work says
    // which phases they are). A machine without a screen shows nothing.
    virtual void Show(const ScreenState& state) { (void)state; }
    // A key pressed within `ms` milliseconds (lower case, 27 for Esc); nullopt when none came
    // or nobody can press one.
    virtual std::optional<int> WaitKey(uint64_t ms) {
        (void)ms;
        return std::nullopt;
    }
    // nullopt when absent, or when it cannot be read (`why` then says so; empty when absent).
    virtual std::optional<EfiVariable> ReadEfiVariable(const std::string& name, const std::string& guid, std::string& why) {
        (void)name, (void)guid;
        why = "no UEFI firmware variables here";
        return std::nullopt;
    }
    // Writes the variable in one write; empty bytes delete it.
    virtual bool WriteEfiVariable(const std::string& name, const std::string& guid, const EfiVariable& value, std::string& why) {
        (void)name, (void)guid, (void)value;
        why = "no UEFI firmware variables here";
        return false;
    }
    // The names of the variables under `guid`.
    virtual std::vector<std::string> EfiVariableNames(const std::string& guid) {
        (void)guid;
        return {};
    }
    // The disks in BIOS order (the boot disk first), partitions in on-disk order.
    virtual std::vector<DiskInfo> Disks(std::vector<std::string>& notes) = 0;
    // nullptr with the reason when the partition cannot be mounted.
    virtual std::unique_ptr<Volume> Mount(const PartitionInfo& partition, bool writable, std::string& why) = 0;
    // Runs the imaging tool with these arguments in the runner's working folder; every
    // volume is unmounted by then. `jobLine` is line 1 as the job file had it.
    virtual ToolResult RunImagingTool(const std::vector<std::string>& args, const std::string& jobLine) = 0;
};

}  // namespace qw::boottime
