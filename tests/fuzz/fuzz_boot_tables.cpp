// The runner's readers of disk contents: any bytes as a SYSTEM hive give MountedDevices'
// letters or none; any bytes as a disk give a partition table whose entries were read,
// or none. Neither reads outside its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "partition_table.h"
#include "boottime/regf.h"
#include "boottime/windows_letters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<qw::boottime::DiskInfo> disks(1);
    disks[0].partitions.resize(1);
    qw::boottime::LettersFromHive(bytes, disks);
    const auto t = qw::boottime::ReadPartitionTable(
        [&](uint64_t lba, uint32_t count, std::string& out) {
            if (lba > size / 512 || count > size / 512 || (lba + count) * 512 > size) return false;
            out = bytes.substr(lba * 512, count * 512);
            return true;
        },
        512);
    if (!t.valid && !t.entries.empty()) std::abort();
    return 0;
}
