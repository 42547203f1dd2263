#pragma once
// Simulated PCs drawn at random from the layouts that matter to a staging: 1 to 4 disks on
// SATA, IDE or USB buses in any order (sticks and USB hard disks that report themselves
// fixed), MBR or GPT, unlettered first partitions, logical drives, the Windows partition
// on any fixed disk, the boot manager on the disk's first partition, on the Windows partition
// or on one between them, XP or Vista-family Windows (XP's now and then on FAT32), FAT32 partitions,
// partitions too full for a backup image, BitLocker-encrypted partitions, boot.ini attributes, a disc in a CD drive, a
// missing or wrong disk count, few free letters. The same number always gives the same PC.
#include <cstdint>
#include <string>
#include <vector>

namespace qw::soak {

struct Layout {
    uint64_t number = 0;
    std::string profileJson;
    std::string summary;               // one line for people: disks, buses, letters ("*" Windows, "!" active)
    std::vector<char> imageDrives;     // letters where an image can be put (fixed, USB, CD with a disc)
    char cdWithDisc = 0;               // the CD drive holding a disc, 0 when none
    bool windowsEncrypted = false;     // the Windows partition is BitLocker-encrypted
    uint32_t bootIniAttributes = 0;    // XP: what boot.ini carries; 0 leaves it as made
};

Layout GenerateLayout(uint64_t number);

}  // namespace qw::soak
