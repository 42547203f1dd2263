#pragma once
// What the staging leaves on a UEFI PC's EFI system partition and in its firmware variables,
// and what the RAM system and the simulated PC look for there. One place, as set_names.h is
// for the BIOS sets: the staging, the boot-time contract, the payload build and the simulated
// PC must agree on every name. Lookups on the ESP (FAT) ignore case.
#include <cstdint>

namespace qw::bootjob {

// The program's one folder on the ESP; nothing else of ours goes anywhere on it but an empty
// \boot\grub where there is none (without it GRUB's built-in configuration searches every disk
// for /.disk/info, and an installer USB stick could take the start over).
inline constexpr const char* kUefiFolder = "\\EFI\\qingwei";
inline constexpr const char* kUefiGrubGuard = "\\boot\\grub";
// Present when the staging made \boot\grub, which then goes with the last set.
inline constexpr const char* kUefiGrubGuardFile = "\\EFI\\qingwei\\grub-guard";

struct UefiSetNames {
    const char* folder;       // the set's folder on the ESP; the firmware entry starts its shim
    const char* set;          // the kernel command line's qw.set value
    const char* description;  // the firmware entry's description (UTF-8)
    const char* job;          // the job file in the set's folder
};

// The files every set's folder holds, as the payload build makes them.
inline constexpr const char* kUefiShim = "shimx64.efi";   // Microsoft-signed shim; what the entry starts
inline constexpr const char* kUefiGrub = "grubx64.efi";   // Debian-signed GRUB (gcdx64), the name shim loads
inline constexpr const char* kUefiGrubCfg = "grub.cfg";   // found by GRUB from $cmdpath
inline constexpr const char* kUefiKernel = "vmlinuz";     // Debian-signed amd64 kernel
inline constexpr const char* kUefiInitrd = "initrd.xz";   // our initramfs with that kernel's modules
inline constexpr const char* kUefiSetFiles[] = {kUefiShim, kUefiGrub, kUefiGrubCfg, kUefiKernel, kUefiInitrd};

// Serves one start through BootNext; the RAM system removes it and its entry.
inline constexpr UefiSetNames kUefiOneShot{"\\EFI\\qingwei\\once", "one-shot", "青苇一键重装系统", "Ghost.ba_"};
// Stays behind the lasting firmware entry, never first in BootOrder.
inline constexpr UefiSetNames kUefiRestoreEntry{"\\EFI\\qingwei\\rv", "restore-entry", "青苇一键还原系统", "Ghost.RV_"};

// GPT type of the EFI system partition, and of Microsoft's reserved partition (no file system).
inline constexpr const char* kEspTypeGuid = "c12a7328-f81f-11d2-ba4b-00a0c93ec93b";
inline constexpr const char* kMsrTypeGuid = "e3c9e316-0b5c-4db8-817d-f92df00215ae";

// Firmware variables: the global ones (Boot####, BootOrder, BootNext, BootCurrent, SecureBoot)
// and the signature database db.
inline constexpr const char* kEfiGlobalGuid = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
inline constexpr const char* kEfiDbGuid = "d719b2cb-3d3a-4596-a3bc-dad00e67656f";
// Non-volatile, boot-service and run-time access: what Boot####, BootOrder and BootNext carry.
inline constexpr uint32_t kEfiVariableAttributes = 7;

// Certificates one of which db must hold for the firmware to start Debian's shim under Secure
// Boot (shim carries Microsoft's third-party signatures); matched by their subject's text.
inline constexpr const char* kShimSignerCertificates[] = {"Microsoft Corporation UEFI CA 2011", "Microsoft UEFI CA 2023"};

}  // namespace qw::bootjob
