#pragma once
// The names of what the staging leaves for the next start and the RAM system looks for: the
// two sets' files, the saved boot configuration it puts back, and the files of its own. One
// place, because the staging, the boot-time contract and the simulated PC must agree on them;
// every lookup on a volume ignores case.
namespace qw::bootjob {

struct BootSetNames {
    const char* image;       // the RAM-disk image in the loader root; GRUB looks for it
    const char* loader;      // the loader boot.ini starts
    const char* bootSector;  // the boot-sector file the BCD store starts
    const char* job;         // the job file beside the image
};

// Serves one boot; the RAM system takes the job and puts the boot path back.
inline constexpr BootSetNames kOneShotNames{"Novari.ima", "nvldr", "nvldr.mbr", "Ghost.ba_"};
// Stays behind the lasting restore entry.
inline constexpr BootSetNames kRestoreEntryNames{"RV.ima", "rvldr", "rvldr.mbr", "Ghost.RV_"};

// The boot configuration from before a one-time staging, beside what it replaces.
inline constexpr const char* kBootIni = "boot.ini";
inline constexpr const char* kBootIniCopy = "boot.in_";
inline constexpr const char* kStore = "Boot\\BCD";
inline constexpr const char* kStoreCopy = "Boot\\BCD_";

// What a job's run deletes on the drive it works on: the old Windows' boot log, hibernation
// and page files.
inline constexpr const char* kOldWindowsFiles[] = {"bootlog.txt", "hiberfil.sys", "pagefile.sys"};

}  // namespace qw::bootjob
