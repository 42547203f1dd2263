#pragma once
// What BitLocker-encrypted partitions allow. The RAM system's tools cannot read an encrypted
// volume (ntfs-3g sees only the encrypted sectors) but can format one: a backup of an encrypted
// Windows partition, or an image kept on (or written to) an encrypted partition, is refused; a
// reinstall or restore over an encrypted Windows partition clears its encryption, which the
// person must agree to first.
#include <cstdint>
#include <string>

#include "platform/api/platform.h"

namespace qw {

// True only when the volume says it is encrypted. A volume whose disk cannot be read is taken
// as the program always took it: at the next start the tools then fail to read it and write
// nothing (a restore's image is checked whole before anything is written).
bool IsEncryptedVolume(Volumes& volumes, char letter);

// The fixed-disk partitions, known to be unencrypted, that could hold `neededBytes` instead of
// `imageLetter`: NTFS or FAT, not on a USB disk (the tools run without USB) and not the Windows
// partition. At most three, "E:、F:"; empty when there is none.
std::string UnencryptedPlaces(Platform& platform, char systemLetter, char imageLetter, uint64_t neededBytes);

// The refusal of an image on an encrypted partition, naming where it can go instead.
std::string ImageEncryptedText(Platform& platform, char systemLetter, char imageLetter, uint64_t imageBytes);
// The refusal of a system backup whose drive is encrypted.
std::string BackupTargetEncryptedText(char imageLetter);
// The question asked before an encrypted Windows partition is reinstalled or restored.
std::string ClearEncryptionQuestion(char systemLetter, bool restore);
// What the flow says when it was not told that the person agreed.
std::string ClearEncryptionDeclinedText(char systemLetter);

}  // namespace qw
