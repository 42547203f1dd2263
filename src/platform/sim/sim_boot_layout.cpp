/*
 * Maps paths inside a simulated partition to host files, puts disks and partitions into the order
 * in which firmware and boot code count them, and lays down the boot files a machine lacks.
 * InstallBootFiles picks NTLDR or boot manager files by Windows major version; both branches hand
 * their texts to AddFile, which leaves existing files alone. The ordering functions return
 * pointers into the machine's profile, so these hold only while its disk and partition lists stay
 * unchanged.
 */
#include "platform/sim/sim_boot_layout.h"

#include <algorithm>
#include <fstream>

#include "bootjob/name_case.h"
#include "platform/api/file_ops.h"
#include "platform/sim/bcd_store.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_volumes.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

// Walks the path one name at a time from the volume folder. With a host folder Boot that holds no
// BCD in any casing, \boot\bcd gives Boot/bcd: a name that is not found is kept as written, so the
// result can also serve to create the file.
fs::path PathInVolume(const fs::path& volumeRoot, const std::string& path) {
    fs::path host = volumeRoot;
    std::string part;
    const auto step = [&]() {
        if (part.empty() || part == ".") return;
        if (part == "..") {
            // Going up stops at the volume folder, so \a\..\..\b ends at b directly below it.
            if (host != volumeRoot) host = host.parent_path();
            return;
        }
        fs::path next = host / part;
        std::error_code ec;
        // An exact name wins over one that differs in case; the folder is searched only when the
        // exact one is missing.
        if (!fs::exists(next, ec) && fs::is_directory(host, ec))
            for (const auto& e : fs::directory_iterator(host, ec))
                if (bootjob::SameNameIgnoringCase(e.path().filename().string(), part)) {
                    next = e.path();
                    break;
                }
        host = next;
    };
    for (char c : path) {
        if (c == '\\' || c == '/') {
            step();
            part.clear();
        } else {
            part += c;
        }
    }
    step();
    return host;
}

bool FileInVolume(const SimMachine& m, const SimPartition& partition, const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(PathInVolume(m.VolumeFolder(partition), path), ec);
}

StoreLocation SystemStoreLocation(const SimMachine& m) {
    const bool uefi = m.profile().firmware == Firmware::Uefi;
    return {m.ActivePartition(), uefi ? "\\EFI\\Microsoft\\Boot\\BCD" : "\\Boot\\BCD"};
}

std::string BootManagerFile(const SimMachine& m) {
    return m.profile().firmware == Firmware::Uefi ? "\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : "\\bootmgr";
}

std::string MbrCodeStateKey(uint32_t diskNumber) { return "mbr_code.disk" + std::to_string(diskNumber); }

std::string EffectiveMbrCode(const SimMachine& m, const SimDisk& disk) {
    return m.StateValue(MbrCodeStateKey(disk.number)).value_or(disk.mbrCode);
}

std::vector<const SimDisk*> BiosDiskOrder(const SimMachine& m) {
    std::vector<const SimDisk*> order;
    // An explicit firmware order is taken literally: with disks 0, 1, 2 and the order 2, 0 the
    // result is 2, 0. Disk 1 is then left out, and a number matching no disk is skipped.
    if (!m.profile().firmwareOrder.empty()) {
        for (uint32_t n : m.profile().firmwareOrder)
            for (const auto& d : m.profile().disks)
                if (d.number == n) order.push_back(&d);
        return order;
    }
    for (const auto& d : m.profile().disks)
        if (d.number == m.profile().bootDisk) order.push_back(&d);
    for (const auto& d : m.profile().disks)
        if (d.number != m.profile().bootDisk) order.push_back(&d);
    return order;
}

std::vector<const SimPartition*> PartitionsOnDisk(const SimDisk& disk) {
    std::vector<const SimPartition*> parts;
    for (const auto& p : disk.partitions) parts.push_back(&p);
    // Partition numbers play no part here, only offsets; equal offsets keep the profile's order.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const SimPartition* a, const SimPartition* b) { return a->offset < b->offset; });
    return parts;
}

const SimPartition* PartitionOfDevice(const SimMachine& m, const std::string& device) {
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions)
            if (EqualsIgnoreAsciiCase(VolumeDevicePath(m, p), device)) return &p;
    return m.PartitionOfDevicePath(device);
}

std::string PartitionName(const SimPartition& p) {
    return p.volumeId + (p.letter ? std::string(" (") + p.letter + ":)" : std::string(" (no letter)"));
}

std::string SystemRootFolder(const SimMachine& m) {
    // Only the drive part is cut off: C:\WINNT gives \WINNT. A bare C: or a value without a colon
    // in second place is passed over, and the fallback goes by the Windows version.
    for (const auto& [k, v] : m.profile().environment)
        if (EqualsIgnoreAsciiCase(k, "SystemRoot") && v.size() > 2 && v[1] == ':') return v.substr(2);
    return m.profile().version && m.profile().version->major == 5 ? "\\WINDOWS" : "\\Windows";
}

namespace {

// Writes a file the profile did not give, with the attributes Windows setup leaves on it.
void AddFile(const SimMachine& m, const fs::path& volume, const std::string& path, const std::string& bytes,
             uint32_t attributes) {
    const fs::path host = PathInVolume(volume, path);
    std::error_code ec;
    // PathInVolume has already matched the casing, so a BOOT.INI from the profile keeps a new
    // boot.ini from being written beside it.
    if (fs::exists(host, ec)) return;
    fs::create_directories(host.parent_path(), ec);
    std::ofstream(host, std::ios::binary) << bytes;
    StoreAttributes(m, host, attributes);
}

std::string WindowsTitle(const VersionRecord& v) {
    // Looks at the minor number alone, since it is used just for major version 6; every product
    // type but 1 counts as a server.
    if (v.productType != 1) return "Windows Server";
    switch (v.minor) {
        case 0:
            return "Windows Vista";
        case 1:
            return "Windows 7";
        case 2:
            return "Windows 8";
        default:
            return "Windows 8.1";
    }
}

// "multi(0)disk(0)rdisk(R)partition(P)" of a partition: R its disk's place in BIOS order,
// P its place on the disk, both as NTLDR counts them.
std::string ArcPath(const SimMachine& m, const SimPartition& target) {
    // Compares addresses, so the target must be a partition of this same machine. If Windows lies
    // second on the disk the firmware counts first, the loops stop at r = 0, i = 1 and give
    // rdisk(0)partition(2): disks count from 0, partitions from 1.
    const auto disks = BiosDiskOrder(m);
    for (size_t r = 0; r < disks.size(); ++r) {
        const auto parts = PartitionsOnDisk(*disks[r]);
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i] == &target)
                return "multi(0)disk(0)rdisk(" + std::to_string(r) + ")partition(" + std::to_string(i + 1) + ")";
    }
    return "";
}

}  // namespace

namespace {

constexpr uint32_t kProtectedFile = kAttrProtected | kAttrArchive;

// What Windows XP and 2003 set up: NTLDR and boot.ini on the active partition.
void InstallNtldrFiles(SimMachine& m, const SimPartition& active, const SimPartition* windows) {
    const fs::path activeRoot = m.VolumeFolder(active);
    const std::string systemRoot = SystemRootFolder(m);
    AddFile(m, activeRoot, "\\ntldr", "simulated NTLDR\n", kProtectedFile);
    if (!windows) return;
    // One string serves both the default line and the entry, because NTLDR finds the default entry
    // by matching the two.
    const std::string arc = ArcPath(m, *windows) + systemRoot;
    AddFile(m, activeRoot, "\\boot.ini",
            "[boot loader]\r\ntimeout=30\r\ndefault=" + arc + "\r\n[operating systems]\r\n" + arc +
                "=\"Microsoft Windows XP Professional\" /noexecute=optin /fastdetect\r\n",
            kAttrHidden | kAttrSystem | kAttrArchive);
    AddFile(m, m.VolumeFolder(*windows), systemRoot + "\\system32\\ntoskrnl.exe", "simulated kernel\n", kAttrArchive);
}

// What Vista and later set up: the boot manager and its store, the Windows loader.
void InstallBootManagerFiles(SimMachine& m, const SimPartition& active, const SimPartition* windows) {
    const fs::path activeRoot = m.VolumeFolder(active);
    const std::string systemRoot = SystemRootFolder(m);
    const bool uefi = m.profile().firmware == Firmware::Uefi;
    AddFile(m, activeRoot, BootManagerFile(m), "simulated boot manager\n", kProtectedFile);
    const std::string loader = systemRoot + (uefi ? "\\system32\\winload.efi" : "\\system32\\winload.exe");
    bcd::BcdStore store;
    bcd::BcdObject mgr;
    mgr.id = bcd::kBootMgrId;
    mgr.application = "bootmgr";
    mgr.SetElement("device", "partition=" + VolumeDevicePath(m, active));
    mgr.SetElement("description", "Windows Boot Manager");
    // The default and the display order name an entry that is added under the same condition
    // below, so without a Windows partition the manager refers to no entry that is missing from
    // the store.
    if (windows) {
        mgr.SetElement("default", kWindowsEntryId);
        mgr.displayOrder.push_back(kWindowsEntryId);
    }
    mgr.SetElement("timeout", "30");
    store.objects.push_back(mgr);
    if (windows) {
        bcd::BcdObject entry;
        entry.id = kWindowsEntryId;
        entry.application = "osloader";
        entry.SetElement("device", "partition=" + VolumeDevicePath(m, *windows));
        entry.SetElement("path", loader);
        entry.SetElement("description", WindowsTitle(*m.profile().version));
        entry.SetElement("osdevice", "partition=" + VolumeDevicePath(m, *windows));
        entry.SetElement("systemroot", systemRoot);
        store.objects.push_back(entry);
        AddFile(m, m.VolumeFolder(*windows), loader, "simulated Windows loader\n", kAttrArchive);
    }
    const StoreLocation where = SystemStoreLocation(m);
    // A store the profile brought stays in place, and the one built here is then dropped.
    AddFile(m, activeRoot, where.path, store.Serialize(), kAttrArchive);
}

}  // namespace

void InstallBootFiles(SimMachine& m) {
    const SimPartition* active = m.ActivePartition();
    // The code below dereferences both values, and WindowsTitle later relies on the version too. A
    // missing Windows partition is allowed and passed on as null.
    if (!m.profile().version || !active) return;
    // By the profile's Windows version, as that Windows' setup laid them down.
    switch (m.profile().version->major) {
        case 5:
            InstallNtldrFiles(m, *active, m.WindowsPartition());
            break;
        case 6:
            InstallBootManagerFiles(m, *active, m.WindowsPartition());
            break;
        default:
            break;
    }
}

}  // namespace qw::sim
