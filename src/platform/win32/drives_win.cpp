#include "platform/win32/drives_win.h"

#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

namespace qw::win32 {

namespace {

std::wstring RootOf(char letter) { return {static_cast<wchar_t>(letter), L':', L'\\'}; }

}  // namespace

uint32_t Win32Drives::DriveType(char letter) { return GetDriveTypeW(RootOf(letter).c_str()); }

std::optional<FreeSpaceInfo> Win32Drives::FreeSpace(char letter) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceW(RootOf(letter).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters))
        return std::nullopt;
    return FreeSpaceInfo{sectorsPerCluster, bytesPerSector, freeClusters, totalClusters};
}

std::optional<uint64_t> Win32Drives::TotalBytes(char letter) {
    // An empty card reader or optical drive would otherwise ask the user to insert a disk.
    const ErrorModeScope quiet(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(RootOf(letter).c_str(), nullptr, &total, nullptr)) return std::nullopt;
    return total.QuadPart;
}

std::optional<VolumeInfo> Win32Drives::Volume(char letter) {
    const ErrorModeScope quiet(SEM_FAILCRITICALERRORS);  // as above: no "insert a disk" box
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0;
    if (!GetVolumeInformationW(RootOf(letter).c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr, fileSystem,
                               MAX_PATH + 1))
        return std::nullopt;
    return VolumeInfo{WideToUtf8(label), WideToUtf8(fileSystem), static_cast<uint32_t>(serial)};
}

}  // namespace qw::win32
