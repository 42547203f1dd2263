#include "deploy/bitlocker_rules.h"

#include "deploy/stage_text.h"
#include "util/text.h"

namespace qw {

namespace {

constexpr int kMostPlacesNamed = 3;

std::string Drive(char letter) { return std::string(1, ToUpperAscii(letter)) + ":"; }

bool ToolsReadFileSystem(Drives& drives, char letter) {
    const auto volume = drives.Volume(letter);
    if (!volume) return false;
    for (const char* name : {"NTFS", "FAT32", "FAT"})
        if (EqualsIgnoreAsciiCase(volume->fileSystem, name)) return true;
    return false;
}

uint64_t FreeBytes(Drives& drives, char letter) {
    const auto s = drives.FreeSpace(letter);
    if (!s) return 0;
    return uint64_t{s->freeClusters} * s->sectorsPerCluster * s->bytesPerSector;
}

}  // namespace

bool IsEncryptedVolume(Volumes& volumes, char letter) { return volumes.IsBitLockerVolume(ToUpperAscii(letter)).value_or(false); }

std::string UnencryptedPlaces(Platform& p, char systemLetter, char imageLetter, uint64_t neededBytes) {
    std::string out;
    int named = 0;
    for (char letter = 'C'; letter <= 'Z' && named < kMostPlacesNamed; ++letter) {
        if (letter == ToUpperAscii(systemLetter) || letter == ToUpperAscii(imageLetter)) continue;
        if (p.drives.DriveType(letter) != kDriveFixed || p.volumes.BusType(letter) == kBusTypeUsb) continue;
        if (p.volumes.IsBitLockerVolume(letter).value_or(true) || !ToolsReadFileSystem(p.drives, letter)) continue;
        if (FreeBytes(p.drives, letter) < neededBytes) continue;
        out += (out.empty() ? "" : "、") + Drive(letter);
        ++named;
    }
    return out;
}

std::string ImageEncryptedText(Platform& p, char systemLetter, char imageLetter, uint64_t imageBytes) {
    using namespace stage_text;
    const std::string places = UnencryptedPlaces(p, systemLetter, imageLetter, imageBytes);
    return kImageEncryptedHead + Drive(imageLetter) + kImageEncryptedMiddle +
           (places.empty() ? std::string(kUnencryptedOther) : kUnencryptedPlacesHead + places + kUnencryptedPlacesEnd) +
           kImageEncryptedEnd;
}

std::string BackupTargetEncryptedText(char imageLetter) {
    return stage_text::kBackupTargetEncryptedHead + Drive(imageLetter) + stage_text::kBackupTargetEncryptedEnd;
}

std::string ClearEncryptionQuestion(char systemLetter, bool restore) {
    using namespace stage_text;
    const std::string drive = Drive(systemLetter);
    return kClearEncryptionHead + drive + kClearEncryptionMiddle + drive +
           (restore ? kClearEncryptionRestoreEnd : kClearEncryptionReinstallEnd);
}

std::string ClearEncryptionDeclinedText(char systemLetter) {
    return stage_text::kClearEncryptionDeclinedHead + Drive(systemLetter) + stage_text::kClearEncryptionDeclinedEnd;
}

}  // namespace qw
