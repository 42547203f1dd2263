#include "platform/win32/volumes_win.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/drive_layout_buffer.h"
#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

#undef QueryDosDevice

namespace qw::win32 {

namespace {

// Output sizes the callers of these queries have always used; each holds the answer of
// an ordinary volume (a volume spanning more than ten extents does not fit and fails).
constexpr DWORD kExtentsBufferSize = 260;
constexpr DWORD kPartitionInfoBufferSize = 144;
constexpr DWORD kDeviceDescriptorBufferSize = 551;
// DOS device targets are NT paths of a few hundred characters at most; the buffer grows
// for anything longer.
constexpr DWORD kTargetBufferChars = 1024;
constexpr DWORD kTargetBufferLimit = 65536;

// The volume of a drive letter, opened with the given access; nothing for a character
// that is no drive letter.
FileHandle OpenVolume(char letter, DWORD access) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return FileHandle();
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', 0};
    return FileHandle(
        CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// A DeviceIoControl output buffer aligned for the structures read from it.
class IoBuffer {
public:
    explicit IoBuffer(DWORD size) : words_((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG)), size_(size) {}
    void* data() { return words_.data(); }
    DWORD size() const { return size_; }
    template <typename T>
    const T& as() const {
        return *reinterpret_cast<const T*>(words_.data());
    }

private:
    std::vector<ULONGLONG> words_;
    DWORD size_;
};

// Runs one query; the number of bytes returned, or nothing when the call fails.
std::optional<DWORD> Query(const FileHandle& volume, DWORD code, const void* in, DWORD inSize, IoBuffer& out) {
    if (!volume) return std::nullopt;
    DWORD returned = 0;
    if (!DeviceIoControl(volume.get(), code, const_cast<void*>(in), inSize, out.data(), out.size(), &returned, nullptr))
        return std::nullopt;
    return returned;
}

}  // namespace

std::optional<StorageDeviceNumber> Win32Volumes::DeviceNumber(char letter) {
    const FileHandle volume = OpenVolume(letter, 0);
    IoBuffer out(sizeof(STORAGE_DEVICE_NUMBER));
    const auto got = Query(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, out);
    if (!got || *got < sizeof(STORAGE_DEVICE_NUMBER)) return std::nullopt;
    const auto& n = out.as<STORAGE_DEVICE_NUMBER>();
    return StorageDeviceNumber{static_cast<uint32_t>(n.DeviceType), n.DeviceNumber, n.PartitionNumber};
}

std::optional<DiskExtent> Win32Volumes::FirstExtent(char letter) {
    const FileHandle volume = OpenVolume(letter, GENERIC_READ | GENERIC_WRITE);
    IoBuffer out(kExtentsBufferSize);
    const auto got = Query(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out);
    // Wine reports success with no extents at all; that is no answer either.
    if (!got || *got < offsetof(VOLUME_DISK_EXTENTS, Extents) + sizeof(DISK_EXTENT)) return std::nullopt;
    const auto& extents = out.as<VOLUME_DISK_EXTENTS>();
    if (extents.NumberOfDiskExtents == 0) return std::nullopt;
    const DISK_EXTENT& first = extents.Extents[0];
    return DiskExtent{first.DiskNumber, first.StartingOffset.QuadPart, first.ExtentLength.QuadPart};
}

std::optional<uint32_t> Win32Volumes::PartitionStyle(char letter) {
    const FileHandle volume = OpenVolume(letter, 0);
    IoBuffer out(kPartitionInfoBufferSize);
    const auto got = Query(volume, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, out);
    if (!got || *got < sizeof(PARTITION_STYLE)) return std::nullopt;
    return static_cast<uint32_t>(out.as<PARTITION_INFORMATION_EX>().PartitionStyle);
}

namespace {

std::optional<uint32_t> DeviceBusType(const FileHandle& device) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    IoBuffer out(kDeviceDescriptorBufferSize);
    const auto got = Query(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out);
    if (!got || *got < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE)) return std::nullopt;
    return static_cast<uint32_t>(out.as<STORAGE_DEVICE_DESCRIPTOR>().BusType);
}

}  // namespace

std::optional<uint32_t> Win32Volumes::BusType(char letter) { return DeviceBusType(OpenVolume(letter, GENERIC_READ)); }

namespace {

FileHandle OpenPhysicalDrive(uint32_t disk, DWORD access) {
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(disk);
    return FileHandle(
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Up to this many partition table entries are read; GPT disks have 128. An answer with more
// does not fit and fails.
constexpr DWORD kMaxLayoutEntries = 256;

}  // namespace

std::optional<uint32_t> Win32Volumes::PhysicalDiskBusType(uint32_t disk) {
    // Access 0 asks nothing of the disk but its properties, which needs no rights to its data.
    return DeviceBusType(OpenPhysicalDrive(disk, 0));
}

namespace {

// The portable reading of the layout holds the structures' offsets; here they meet the SDK's.
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionStyle) == drive_layout::kStyle);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount) == drive_layout::kCount);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Mbr.Signature) == drive_layout::kMbrSignature);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Gpt.DiskId) == drive_layout::kGptDiskId);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == drive_layout::kEntries);
static_assert(sizeof(PARTITION_INFORMATION_EX) == drive_layout::kEntrySize);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionStyle) == drive_layout::kEntryStyle);
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == drive_layout::kEntryOffset);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionLength) == drive_layout::kEntryLength);
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr.PartitionType) == drive_layout::kEntryMbrType);
static_assert(offsetof(PARTITION_INFORMATION_EX, Gpt.PartitionType) == drive_layout::kEntryGptType);
static_assert(offsetof(PARTITION_INFORMATION_EX, Gpt.PartitionId) == drive_layout::kEntryGptId);
static_assert(sizeof(GUID) == 16 && PARTITION_STYLE_MBR == kPartitionStyleMbr && PARTITION_STYLE_GPT == kPartitionStyleGpt &&
              PARTITION_STYLE_RAW == kPartitionStyleRaw);

}  // namespace

std::optional<DriveLayout> Win32Volumes::PhysicalDiskLayout(uint32_t disk) {
    const FileHandle drive = OpenPhysicalDrive(disk, GENERIC_READ);
    IoBuffer out(sizeof(DRIVE_LAYOUT_INFORMATION_EX) + kMaxLayoutEntries * sizeof(PARTITION_INFORMATION_EX));
    const auto got = Query(drive, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out);
    if (!got) return std::nullopt;
    return drive_layout::ParseDriveLayout(static_cast<const unsigned char*>(out.data()), std::min(*got, out.size()));
}

std::optional<std::vector<int64_t>> Win32Volumes::PhysicalDiskPartitionOffsets(uint32_t disk) {
    const auto layout = PhysicalDiskLayout(disk);
    if (!layout) return std::nullopt;
    std::vector<int64_t> offsets;
    for (const auto& p : layout->partitions) offsets.push_back(p.offset);
    return offsets;
}

std::optional<uint32_t> Win32Volumes::DiskSignature(uint32_t disk) {
    const auto layout = PhysicalDiskLayout(disk);
    if (!layout || layout->style != kPartitionStyleMbr) return std::nullopt;
    return layout->mbrSignature;
}

namespace {

// One read from the start of a partition: a multiple of both 512-byte and 4K sectors, which
// a raw disk read must be, and partitions start on a sector.
constexpr DWORD kFirstSectorsBytes = 4096;

// Page-aligned memory for a raw disk read, which some storage drivers need aligned.
class PageBuffer {
public:
    explicit PageBuffer(DWORD size) : data_(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~PageBuffer() {
        if (data_) VirtualFree(data_, 0, MEM_RELEASE);
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    unsigned char* data() const { return static_cast<unsigned char*>(data_); }

private:
    void* data_;
};

}  // namespace

// Through "\\.\X:" Windows shows an unlocked volume decrypted, boot sector and all; only the
// disk itself shows what the RAM system will find there. So: the volume's first extent
// (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS), then ReadFile of 4096 bytes at its starting offset
// on "\\.\PhysicalDrive<n>" opened for reading, sharing read and write.
std::optional<bool> Win32Volumes::IsBitLockerVolume(char letter) {
    const auto extent = FirstExtent(letter);
    if (!extent) return std::nullopt;
    const FileHandle drive = OpenPhysicalDrive(extent->diskNumber, GENERIC_READ);
    if (!drive) return std::nullopt;
    LARGE_INTEGER at;
    at.QuadPart = extent->startingOffset;
    if (!SetFilePointerEx(drive.get(), at, nullptr, FILE_BEGIN)) return std::nullopt;
    const PageBuffer sector(kFirstSectorsBytes);
    if (!sector.data()) return std::nullopt;
    DWORD read = 0;
    if (!ReadFile(drive.get(), sector.data(), kFirstSectorsBytes, &read, nullptr)) return std::nullopt;
    const size_t length = std::strlen(kBitLockerSignature);
    if (read < kBitLockerSignatureOffset + length) return std::nullopt;
    return std::memcmp(sector.data() + kBitLockerSignatureOffset, kBitLockerSignature, length) == 0;
}

void Win32Volumes::DefineRawDosDevice(const std::string& device, const std::string& target) {
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, Utf8ToWide(device).c_str(), Utf8ToWide(target).c_str());
}

void Win32Volumes::RemoveDosDevice(const std::string& device) {
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, Utf8ToWide(device).c_str(), nullptr);
}

std::string Win32Volumes::QueryDosDevice(const std::string& device) {
    const std::wstring name = Utf8ToWide(device);
    for (DWORD chars = kTargetBufferChars; chars <= kTargetBufferLimit; chars *= 2) {
        std::vector<wchar_t> buffer(chars, L'\0');
        if (QueryDosDeviceW(name.c_str(), buffer.data(), chars))
            return WideToUtf8(buffer.data());  // up to the first NUL
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    return "";
}

}  // namespace qw::win32
