#include "linux_disks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "file_system.h"
#include "partition_table.h"

namespace qw::boottime {

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
}

std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool IsDiskName(const std::string& n) {
    const auto letters = [&](size_t from) {
        return n.size() > from && std::all_of(n.begin() + from, n.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    if (n.rfind("sd", 0) == 0) return letters(2);
    if (n.rfind("hd", 0) == 0) return letters(2);
    if (n.rfind("nvme", 0) == 0) return n.find('n', 4) != std::string::npos && n.find('p') == std::string::npos;
    return false;
}

// The kernel's order: hd, then sd, then nvme; sda < sdz < sdaa; nvme0n1 < nvme1n1.
bool KernelOrder(const std::string& a, const std::string& b) {
    const auto rank = [](const std::string& n) { return n[0] == 'h' ? 0 : n[0] == 's' ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool ReadAt(int fd, uint64_t offset, size_t bytes, std::string& out) {
    out.assign(bytes, '\0');
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pread(fd, out.data() + done, bytes - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<DiskInfo> LinuxDisks(std::vector<std::string>& notes) {
    std::vector<std::string> names;
    for (const auto& n : List("/sys/block"))
        if (IsDiskName(n) && ReadText("/sys/block/" + n + "/size") != "0") names.push_back(n);
    std::sort(names.begin(), names.end(), KernelOrder);

    std::vector<DiskInfo> disks;
    for (const auto& name : names) {
        DiskInfo disk;
        disk.name = name;
        char link[4096];
        const ssize_t n = readlink(("/sys/block/" + name).c_str(), link, sizeof link - 1);
        disk.usb = n > 0 && std::string(link, static_cast<size_t>(n)).find("/usb") != std::string::npos;
        uint32_t sectorSize = static_cast<uint32_t>(std::strtoul(ReadText("/sys/block/" + name + "/queue/logical_block_size").c_str(), nullptr, 10));
        if (sectorSize < 512) sectorSize = 512;
        const int fd = open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            notes.push_back("cannot open /dev/" + name + "; disk left out");
            continue;
        }
        const auto table = ReadPartitionTable(
            [&](uint64_t lba, uint32_t count, std::string& out) {
                return ReadAt(fd, lba * sectorSize, static_cast<size_t>(count) * sectorSize, out);
            },
            sectorSize);
        if (!table.error.empty()) notes.push_back(name + ": " + table.error);
        disk.gpt = table.gpt;
        disk.mbrSignature = table.mbrSignature;
        disk.gptDiskGuid = table.gptDiskGuid;
        // The kernel's partition nodes by start, in 512-byte sectors whatever the disk's size.
        std::map<uint64_t, std::string> nodes;
        for (const auto& part : List("/sys/block/" + name)) {
            if (part.rfind(name, 0) != 0) continue;
            const std::string start = ReadText("/sys/block/" + name + "/" + part + "/start");
            if (!start.empty()) nodes[std::strtoull(start.c_str(), nullptr, 10)] = "/dev/" + part;
        }
        for (const auto& e : table.entries) {
            PartitionInfo p;
            p.offset = e.firstLba * sectorSize;
            p.length = e.sectors * sectorSize;
            p.gptGuid = e.gptGuid;
            const auto node = nodes.find(p.offset / 512);
            if (node != nodes.end()) p.device = node->second;
            std::string boot;
            if (ReadAt(fd, p.offset, 512, boot)) {
                const FileSystemKind kind = DetectFileSystem(boot);
                p.fileSystem = kind.fileSystem;
                p.fsUuid = kind.uuid;
                p.bitlocker = kind.bitlocker;
            }
            disk.partitions.push_back(p);
        }
        close(fd);
        disk.order = "kernel order";
        disks.push_back(disk);
    }

    // BIOS order: the drives EDD saw, by their number; a signature that two disks share
    // places neither.
    std::vector<DiskInfo> ordered;
    std::vector<bool> placed(disks.size(), false);
    auto edd = List("/sys/firmware/edd");
    std::sort(edd.begin(), edd.end());
    if (edd.empty()) notes.push_back("no EDD data in /sys/firmware/edd: the disks keep the kernel's order");
    for (const auto& dev : edd) {
        if (dev.rfind("int13_dev", 0) != 0) continue;
        const std::string text = ReadText("/sys/firmware/edd/" + dev + "/mbr_signature");
        if (text.empty()) continue;
        const uint32_t sig = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
        int match = -1, count = 0;
        for (size_t i = 0; i < disks.size(); ++i)
            if (!placed[i] && !disks[i].usb && disks[i].mbrSignature == sig) {
                match = static_cast<int>(i);
                ++count;
            }
        if (count != 1) {
            notes.push_back("BIOS drive 0x" + dev.substr(9) + " (MBR signature " + text + ") matches " +
                            std::to_string(count) + " disks; not placed by it");
            continue;
        }
        disks[match].order = "BIOS 0x" + dev.substr(9) + " (EDD)";
        placed[match] = true;
        ordered.push_back(disks[match]);
    }
    for (size_t i = 0; i < disks.size(); ++i)
        if (!placed[i]) ordered.push_back(disks[i]);
    return ordered;
}

}  // namespace qw::boottime
