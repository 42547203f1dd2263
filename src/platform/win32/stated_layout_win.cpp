#include "platform/win32/stated_layout_win.h"

#include "util/text.h"

namespace qw::win32 {

int StatedLayout::StatedPartition(char letter, const char* what, bool wineAnswered) {
    const char l = ToUpperAscii(letter);
    const int partition = l == 'C' ? 1 : l == 'D' ? 2 : 0;
    if (wineAnswered || !partition) return 0;
    stated_.insert(std::string(1, l) + ": " + what);
    return partition;
}

std::optional<StorageDeviceNumber> StatedLayout::DeviceNumber(char letter) {
    auto answer = wine_.DeviceNumber(letter);
    if (const int n = StatedPartition(letter, "device number", answer.has_value()))
        return StorageDeviceNumber{7 /* FILE_DEVICE_DISK */, 0, static_cast<uint32_t>(n)};
    return answer;
}

std::optional<DiskExtent> StatedLayout::FirstExtent(char letter) {
    auto answer = wine_.FirstExtent(letter);
    if (const int n = StatedPartition(letter, "first disk extent", answer.has_value())) {
        const int64_t mib = int64_t{1} << 20, gib = int64_t{1} << 30;
        return n == 1 ? DiskExtent{0, mib, 40 * gib - mib} : DiskExtent{0, 40 * gib, 20 * gib};
    }
    return answer;
}

std::optional<uint32_t> StatedLayout::PartitionStyle(char letter) {
    auto answer = wine_.PartitionStyle(letter);
    if (StatedPartition(letter, "partition style", answer.has_value())) return kPartitionStyleMbr;
    return answer;
}

std::optional<uint32_t> StatedLayout::BusType(char letter) {
    auto answer = wine_.BusType(letter);
    if (StatedPartition(letter, "bus type", answer.has_value())) return uint32_t{3} /* ATA */;
    return answer;
}

}  // namespace qw::win32
