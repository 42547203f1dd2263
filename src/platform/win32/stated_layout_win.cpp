#include "platform/win32/stated_layout_win.h"

#include <cstdio>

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

std::optional<uint32_t> StatedLayout::DiskSignature(uint32_t disk) {
    auto answer = wine_.DiskSignature(disk);
    if (answer || disk != 0) return answer;
    stated_.insert("disk 0: signature");
    return kStatedSignature;
}

namespace {

constexpr uint32_t kLocalMachine = 0x80000002;
const char* const kAdapters = "HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";

// The stated keys below the adapters' key, as paths relative to it, each with its sub-keys.
const struct {
    const char* path;
    const char* child;
} kStatedKeys[] = {
    {"", "0"},
    {"\\0", "DiskController"},
    {"\\0\\DiskController", "0"},
    {"\\0\\DiskController\\0", "DiskPeripheral"},
    {"\\0\\DiskController\\0\\DiskPeripheral", "0"},
    {"\\0\\DiskController\\0\\DiskPeripheral\\0", nullptr},
};

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

}  // namespace

bool StatedRegistry::WineHasList(bool view64) { return wine_.SubKeys(kLocalMachine, kAdapters, view64).has_value(); }

std::optional<std::vector<std::string>> StatedRegistry::SubKeys(uint32_t root, const std::string& subKey, bool view64) {
    if (root == kLocalMachine && !WineHasList(view64))
        for (const auto& k : kStatedKeys)
            if (EqualsIgnoreAsciiCase(Trimmed(subKey), std::string(kAdapters) + k.path))
                return k.child ? std::vector<std::string>{k.child} : std::vector<std::string>{};
    return wine_.SubKeys(root, subKey, view64);
}

std::optional<RegValue> StatedRegistry::Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                              bool view64) {
    const std::string peripheral = std::string(kAdapters) + kStatedKeys[5].path;
    if (root == kLocalMachine && EqualsIgnoreAsciiCase(Trimmed(subKey), peripheral) &&
        EqualsIgnoreAsciiCase(valueName, "Identifier") && !WineHasList(view64)) {
        const uint32_t signature = layout_.DiskSignature(0).value_or(0);
        char id[32];
        std::snprintf(id, sizeof id, "00000000-%08x-A", static_cast<unsigned>(signature));
        return RegValue{kRegSz, std::string(id) + '\0'};
    }
    return wine_.Query(root, subKey, valueName, view64);
}

}  // namespace qw::win32
