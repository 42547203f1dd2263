#include "deploy/loader_root_plan.h"

#include <optional>
#include <string>

#include "inspect/registry_path.h"
#include "util/text.h"

namespace qw {

namespace {

// The boot files the partition the boot manager starts from holds.
bool HoldsStore(Platform& p, const std::string& root, const BootFileMarks& marks) {
    for (const std::string& file : marks.files)
        if (!p.files.FileExists(root + file)) return false;
    return true;
}

std::string DriveText(char letter) { return std::string(1, ToUpperAscii(letter)) + ":"; }

// The lettered volume whose device is `device`; empty when it has no letter.
std::string LetterOfDevice(Platform& p, DiskMapper& disks, const std::string& device) {
    for (char c = 'C'; c <= 'Z'; ++c)
        if (disks.DriveExists(c) && EqualsIgnoreAsciiCase(p.volumes.QueryDosDevice(DriveText(c)), device))
            return DriveText(c);
    return "";
}

// The lettered volume that is partition `partition` of disk `disk`; empty when none.
std::string LetterOfPartition(Platform& p, DiskMapper& disks, uint32_t disk, uint32_t partition) {
    for (char c = 'C'; c <= 'Z'; ++c) {
        if (!disks.DriveExists(c)) continue;
        const auto n = p.volumes.DeviceNumber(c);
        if (n && n->deviceNumber == disk && n->partitionNumber == partition) return DriveText(c);
    }
    return "";
}

LoaderRootPlan LetteredPlan(const std::string& root, char systemLetter) {
    LoaderRootPlan plan;
    plan.kind = EqualsIgnoreAsciiCase(root, DriveText(systemLetter)) ? LoaderRootKind::SystemRoot
                                                                      : LoaderRootKind::Lettered;
    plan.root = root;
    return plan;
}

struct Looked {
    bool answered = false;
    bool store = false;
    std::optional<StorageDeviceNumber> number;
};

// Looks at an unlettered partition through a free letter, removed again at once.
Looked LookThrough(Platform& p, DiskMapper& disks, const std::string& letter, const std::string& target,
                   const BootFileMarks& marks) {
    Looked out;
    p.volumes.DefineRawDosDevice(letter, target);
    if (disks.DriveExists(letter[0])) {
        out.answered = true;
        out.store = HoldsStore(p, letter, marks);
        out.number = p.volumes.DeviceNumber(letter[0]);
    }
    p.volumes.RemoveDosDevice(letter);
    return out;
}

std::string PartitionDevice(uint32_t disk, uint32_t partition) {
    return "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition" + std::to_string(partition);
}

}  // namespace

LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char systemLetter, const BootFileMarks& marks) {
    bool letterMissing = false;
    bool letterFailed = false;  // a temporary letter did not answer: the partition could not be looked at
    RegistryReader registry(platform.registry, platform.system);
    const std::string noted = registry.ReadRegString("HKEY_LOCAL_MACHINE\\SYSTEM\\Setup", "SystemPartition");
    if (!noted.empty()) {
        if (const std::string root = LetterOfDevice(platform, disks, noted); !root.empty()) {
            if (HoldsStore(platform, root, marks)) return LetteredPlan(root, systemLetter);
        } else if (const std::string letter = disks.FindFreeDriveLetter(); letter.empty()) {
            letterMissing = true;
        } else if (const Looked looked = LookThrough(platform, disks, letter, noted, marks); looked.store && looked.number) {
            LoaderRootPlan plan;
            plan.kind = LoaderRootKind::TempLetter;
            plan.device = PartitionDevice(looked.number->deviceNumber, looked.number->partitionNumber);
            return plan;
        } else {
            letterFailed = !looked.answered;
        }
    }

    // The usual layouts, where the system gives no word or its word leads to no store.
    const VolumeDiskNumbers system = disks.GetVolumeDiskNumbers(systemLetter);
    // NTLDR and boot.ini on the Windows partition: the old rule, wherever that partition lies.
    if ((system.partition == "1" || marks.systemPartitionAnywhere) && HoldsStore(platform, DriveText(systemLetter), marks))
        return LetteredPlan(DriveText(systemLetter), systemLetter);
    LoaderRootPlan plan;
    if (system.partition != "1") {
        if (system.disk == "nil") {
            plan.kind = letterMissing ? LoaderRootKind::NoFreeLetter : LoaderRootKind::NoDiskNumber;
            return plan;
        }
        const uint32_t disk = static_cast<uint32_t>(std::stoul(system.disk));
        if (const std::string root = LetterOfPartition(platform, disks, disk, 1); !root.empty()) {
            if (HoldsStore(platform, root, marks)) return LetteredPlan(root, systemLetter);
        } else if (const std::string letter = disks.FindFreeDriveLetter(); letter.empty()) {
            letterMissing = true;
        } else if (const Looked looked = LookThrough(platform, disks, letter, PartitionDevice(disk, 1), marks); looked.store) {
            plan.kind = LoaderRootKind::TempLetter;
            plan.device = PartitionDevice(disk, 1);
            return plan;
        } else {
            letterFailed = letterFailed || !looked.answered;
        }
    }
    plan.kind = letterMissing  ? LoaderRootKind::NoFreeLetter
                : letterFailed ? LoaderRootKind::LetterFailed
                               : LoaderRootKind::NoBootManager;
    return plan;
}

}  // namespace qw
