#include "layout_generator.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <cstdio>
#include <set>

#include "platform/api/volumes.h"

namespace qw::soak {

namespace {

using nlohmann::json;

class Dice {
public:
    explicit Dice(uint64_t number) : rng_(number * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& from) {
        return from[static_cast<size_t>(Between(0, static_cast<int>(from.size()) - 1))];
    }

private:
    std::mt19937_64 rng_;
};

struct PlannedPartition {
    bool lettered = true;
    char letter = 0;
    double sizeGb = 50;
    int number = 0;  // 0: the position's number
    bool windows = false;
    bool fat32 = false;
    bool active = false;  // the boot manager's partition, when it is not the disk's first
    bool esp = false;     // a UEFI PC's EFI system partition, by its GPT type
    bool msr = false;     // Microsoft's reserved partition: no file system
    bool bitlocker = false;
    double freeGb = -1;   // drawn with the rest unless set
};

struct PlannedDisk {
    std::string bus = "sata";
    bool removable = false;
    std::string style = "mbr";
    std::vector<PlannedPartition> partitions;
};

}  // namespace

Layout GenerateLayout(uint64_t number) {
    Dice dice(number);
    Layout out;
    out.number = number;
    const int generation = dice.Chance(0.3) ? 5 : 6;
    // Most PCs sold since Windows 8 start through UEFI.
    const bool uefi = generation == 6 && dice.Chance(0.35);

    std::vector<PlannedDisk> disks(static_cast<size_t>(dice.Between(1, 4)));
    for (auto& d : disks) {
        const int bus = dice.Between(0, 9);
        d.bus = bus < 5 ? "sata" : bus < 7 ? "ata" : "usb";
        d.removable = d.bus == "usb" && dice.Chance(0.5);
        if (generation == 6 && dice.Chance(0.2)) d.style = "gpt";
        const int count = d.bus == "usb" ? dice.Between(0, 2) : dice.Between(0, 4);
        d.partitions.resize(static_cast<size_t>(count));
        for (auto& p : d.partitions) {
            p.sizeGb = dice.Between(10, 300);
            p.lettered = dice.Chance(0.8);
        }
        // A small unlettered boot partition in front, as Windows setup makes it.
        if (!d.partitions.empty() && d.bus != "usb" && dice.Chance(0.35)) {
            d.partitions[0].lettered = false;
            d.partitions[0].sizeGb = 0.1;
        }
        if (d.style == "mbr" && d.partitions.size() >= 3 && dice.Chance(0.4))
            for (size_t i = 2; i < d.partitions.size(); ++i) d.partitions[i].number = static_cast<int>(i) + 3;
    }
    // Windows lies on a fixed disk the firmware starts: on a BIOS PC an MBR disk.
    std::vector<size_t> fixed;
    for (size_t i = 0; i < disks.size(); ++i)
        if (disks[i].bus != "usb") fixed.push_back(i);
    if (fixed.empty()) {
        disks[0].bus = "sata";
        disks[0].removable = false;
        fixed.push_back(0);
    }
    const size_t windowsDisk = dice.Pick(fixed);
    PlannedDisk& wd = disks[windowsDisk];
    wd.style = uefi ? "gpt" : "mbr";
    if (wd.partitions.empty()) wd.partitions.resize(1);
    size_t wi = 0;
    if (wd.partitions.size() > 1) wi = static_cast<size_t>(dice.Chance(0.6) ? 0 : dice.Between(1, std::min<int>(2, static_cast<int>(wd.partitions.size()) - 1)));
    wd.partitions[wi].windows = true;
    wd.partitions[wi].lettered = true;
    wd.partitions[wi].sizeGb = dice.Between(20, 120);
    const char systemLetter = dice.Chance(0.85) ? 'C' : static_cast<char>('D' + dice.Between(0, 1));
    wd.partitions[wi].letter = systemLetter;
    // Drawn apart from the rest, so that every number keeps the disks, letters and drives it
    // had before file systems and full partitions were drawn too.
    Dice fill(number ^ 0x5A17F00Dull);
    // Old XP PCs were often installed on FAT32, which the imaging tool cannot take; other
    // partitions may be FAT32 on any PC.
    for (auto& d : disks)
        for (auto& p : d.partitions) p.fat32 = fill.Chance(0.15);
    wd.partitions[wi].fat32 = generation == 5 && fill.Chance(0.35);
    // Vista and later on a BIOS PC keep the boot manager on the active partition; bought PCs
    // often have a data or maker's recovery partition in front of it, the boot manager then
    // being on C: itself or on a partition of its own behind the recovery partition.
    Dice boot(number ^ 0xB0075EC7ull);
    if (generation == 6 && !uefi && wi > 0) {
        const int kind = boot.Between(0, 9);
        if (kind >= 4) wd.partitions[kind >= 8 && wi >= 2 ? wi - 1 : wi].active = true;
    }
    // Desktops whose firmware starts another disk than Windows': a "System Reserved" of its own
    // on that disk holds the boot manager (or NTLDR), and the Windows disk now and then keeps
    // one that is no longer active. The BIOS may count the other disks in another order than
    // Windows, its list of disks in the registry may be missing or stale, and two disks may
    // carry one signature.
    Dice fw(number ^ 0xF12E3A7Eull);
    size_t bootDisk = windowsDisk;
    std::vector<size_t> otherFixed;
    for (size_t i : fixed)
        if (i != windowsDisk) otherFixed.push_back(i);
    if (!uefi && !otherFixed.empty() && fw.Chance(0.35)) {
        bootDisk = fw.Pick(otherFixed);
        PlannedDisk& bd = disks[bootDisk];
        bd.style = "mbr";
        for (auto& d : disks)
            for (auto& p : d.partitions) p.active = false;
        PlannedPartition reserved;
        reserved.lettered = false;
        reserved.sizeGb = 0.1;
        reserved.active = true;
        // Logical drives keep their numbers (5 on) behind it; primaries take their places.
        bd.partitions.insert(bd.partitions.begin(), reserved);
        if (fw.Chance(0.4) && !(wd.partitions.front().lettered == false && wd.partitions.front().sizeGb < 1)) {
            PlannedPartition old;
            old.lettered = false;
            old.sizeGb = 0.1;
            wd.partitions.insert(wd.partitions.begin(), old);
        }
    }
    std::vector<size_t> firmwareOrder = {bootDisk};
    for (size_t i = 0; i < disks.size(); ++i)
        if (i != bootDisk) firmwareOrder.push_back(i);
    const bool reordered = firmwareOrder.size() > 2 && fw.Chance(0.3);
    if (reordered) std::shuffle(firmwareOrder.begin() + 1, firmwareOrder.end(), std::mt19937_64(number ^ 0x0DDE7ull));
    std::vector<uint32_t> signatures;
    for (size_t i = 0; i < disks.size(); ++i) signatures.push_back(static_cast<uint32_t>(fw.Between(1, 0x7FFFFFFF)));
    const bool twins = disks.size() >= 2 && fw.Chance(0.03);
    if (twins) signatures[1] = signatures[0];
    const int list = fw.Between(0, 99);  // 0-2: no list, 3-5: one entry stale, 6-8: an entry of a disk gone
    // Now and then every other partition is nearly full: no room for a backup image (nor, on
    // a boot partition, for the boot files).
    const bool nearlyFull = fill.Chance(0.2);
    // A UEFI PC's Windows disk as Windows setup lays it out: the EFI system partition, the
    // reserved partition, Windows, often its recovery partition, now and then a data partition
    // behind. Drawn apart, so that BIOS layouts stay as they were.
    Dice ue(number ^ 0x55454649ull);
    bool securedCore = false, secureBootOff = false, firmware32 = false;
    if (uefi) {
        PlannedPartition esp, msr, windows = wd.partitions[wi], recovery;
        esp.lettered = false;
        esp.sizeGb = ue.Chance(0.8) ? 0.1 : 0.26;
        esp.fat32 = true;
        esp.esp = true;
        // Most ESPs keep 60-70 MB free; a few maker's ones are nearly full.
        esp.freeGb = ue.Chance(0.1) ? 0.012 : esp.sizeGb - 0.035;
        msr.lettered = false;
        msr.sizeGb = 0.016;
        msr.msr = true;
        windows.fat32 = false;
        recovery.lettered = false;
        recovery.sizeGb = 0.6;
        std::vector<PlannedPartition> shaped = {esp, msr, windows};
        if (ue.Chance(0.6)) shaped.push_back(recovery);
        for (size_t i = 0; i < wd.partitions.size(); ++i)
            if (i != wi && wd.partitions[i].lettered && ue.Chance(0.5)) shaped.push_back(wd.partitions[i]);
        // GPT has no logical drives: every partition keeps its place's number.
        for (auto& p : shaped) p.number = 0;
        wd.partitions = shaped;
        wi = 2;
        securedCore = ue.Chance(0.08);
        secureBootOff = ue.Chance(0.15);
        firmware32 = ue.Chance(0.02);
    }
    // Drawn apart too: some SATA disks are NVMe disks, fixed disks like them.
    Dice nvme(number ^ 0x4E564D45ull);
    for (auto& d : disks)
        if (d.bus == "sata" && nvme.Chance(0.25)) d.bus = "nvme";
    // Drawn apart too: BitLocker on lettered NTFS partitions, the Windows one most often
    // (device encryption), now and then a data partition or a USB disk's (BitLocker To Go).
    Dice fve(number ^ 0x46564546ull);
    for (auto& d : disks)
        for (auto& p : d.partitions)
            if (p.lettered && !p.fat32 && !p.esp && !p.msr) p.bitlocker = fve.Chance(p.windows ? 0.2 : 0.08);

    // Letters from C upward in disk order, now and then one left out.
    std::set<char> used = {systemLetter};
    char next = 'C';
    const auto take = [&]() -> char {
        while (next <= 'Y' && used.count(next)) ++next;
        if (next > 'Y') return 0;
        if (dice.Chance(0.1) && next < 'X') ++next;
        while (next <= 'Y' && used.count(next)) ++next;
        if (next > 'Y') return 0;
        used.insert(next);
        return next++;
    };
    for (auto& d : disks)
        for (auto& p : d.partitions)
            if (p.lettered && !p.letter) p.letter = take();

    json j;
    j["description"] = "generated layout " + std::to_string(number);
    j["windows"] = {{"major", generation}, {"minor", generation == 5 ? 1 : dice.Between(0, 3)}, {"product_type", 1}};
    if (uefi) {
        j["firmware"] = "uefi";
        // A 64-bit UEFI PC runs a 64-bit Windows, where the program runs under WOW64; 32-bit
        // firmware starts only a 32-bit Windows.
        j["processor_architecture"] = 0;
        j["native_architecture"] = firmware32 ? 0 : 9;
        j["wow64"] = !firmware32;
        if (secureBootOff) j["secure_boot"] = false;
        if (securedCore) j["uefi_db"] = {"Microsoft Windows Production PCA 2011"};
    }
    const std::string sd = std::string(1, systemLetter) + ":";
    const std::string root = sd + (generation == 5 ? "\\WINDOWS" : "\\Windows");
    j["environment"] = {{"SystemDrive", sd}, {"SystemRoot", root}, {"windir", root}, {"TEMP", sd + "\\Temp"}};
    j["program"] = sd + "\\Tools\\qingwei.exe";
    j["registry"] = {{"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                      {{"Common Desktop", sd + "\\Desktop"}}}};
    j["folders"] = {sd + "\\Temp", sd + "\\Desktop", root};
    j["files"] = {{sd + "\\Tools\\qingwei.exe", "program"}, {sd + "\\Users\\me\\letter.txt", "a user's file"}};

    json disksJson = json::array();
    std::string summary = generation == 5 ? "XP" : "gen6";
    if (uefi)
        summary += std::string(" UEFI") + (firmware32 ? " 32-bit" : "") + (secureBootOff ? " SecureBoot-off" : "") +
                   (securedCore ? " Secured-core-db" : "");
    for (size_t di = 0; di < disks.size(); ++di) {
        const auto& d = disks[di];
        char sig[16];
        std::snprintf(sig, sizeof sig, "%08x", static_cast<unsigned>(signatures[di]));
        json dj = {{"bus", d.bus}, {"style", d.style}, {"removable", d.removable}, {"signature", sig},
                   {"partitions", json::array()}};
        summary += " | disk" + std::to_string(di) + " " + d.bus + (d.removable ? "-stick" : "") + " " + d.style + ":";
        for (const auto& p : d.partitions) {
            const double freeGb = p.freeGb >= 0 ? p.freeGb
                                  : nearlyFull && !p.windows ? std::min(p.sizeGb * 0.5, fill.Between(1, 40) * 0.1)
                                                             : p.sizeGb * 0.5;
            json pj = {{"size_gb", p.sizeGb}, {"free_gb", freeGb}};
            if (p.fat32) pj["filesystem"] = "FAT32";
            if (p.msr) {
                pj["filesystem"] = "RAW";
                pj["type_guid"] = "e3c9e316-0b5c-4db8-817d-f92df00215ae";
            }
            if (p.letter) {
                pj["letter"] = std::string(1, p.letter);
                out.imageDrives.push_back(p.letter);
            }
            if (p.number) pj["number"] = p.number;
            if (p.windows) pj["windows"] = true;
            if (p.active) pj["active"] = true;
            if (p.esp) pj["type_guid"] = kGptTypeEfiSystem;
            if (p.bitlocker) pj["bitlocker"] = true;
            if (p.bitlocker && p.windows) out.windowsEncrypted = true;
            dj["partitions"].push_back(pj);
            summary += std::string(" ") + (p.letter ? std::string(1, p.letter) : std::string("-")) +
                       (p.windows ? "*" : "") + (p.active ? "!" : "") + (p.esp ? "(ESP)" : "") + (p.msr ? "(MSR)" : "") + (p.number ? "#" + std::to_string(p.number) : "") +
                       (p.fat32 ? "(FAT32)" : "") + (p.bitlocker ? "(BitLocker)" : "");
        }
        disksJson.push_back(dj);
    }
    j["disks"] = disksJson;
    if (nearlyFull) summary += " | other partitions nearly full";
    if (bootDisk != windowsDisk) {
        j["boot_disk"] = bootDisk;
        summary += " | boots disk" + std::to_string(bootDisk);
    }
    if (reordered) {
        j["firmware_order"] = firmwareOrder;
        summary += " | BIOS order";
        for (size_t d : firmwareOrder) summary += " " + std::to_string(d);
    }
    if (twins) summary += " | disks 0 and 1 share a signature";
    if (!uefi && list < 9) {
        // The list as the boot loader left it, but not as the disks are now.
        const std::string adapters = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";
        j["registry"][adapters] = json::object();
        std::vector<uint32_t> listed;
        if (list >= 3) {
            for (size_t d : firmwareOrder) listed.push_back(d < disks.size() && disks[d].style == "mbr" ? signatures[d] : 0);
            if (list < 6)
                listed[static_cast<size_t>(fw.Between(0, static_cast<int>(listed.size()) - 1))] ^= 0x00A5A500u;
            else
                listed.insert(listed.begin() + fw.Between(0, static_cast<int>(listed.size())), 0x0BADD15Cu);
        }
        for (size_t n = 0; n < listed.size(); ++n) {
            char id[32];
            std::snprintf(id, sizeof id, "%08x-%08x-A", 0x1000u + static_cast<unsigned>(n), static_cast<unsigned>(listed[n]));
            j["registry"][adapters + "\\0\\DiskController\\0\\DiskPeripheral\\" + std::to_string(n)] = {{"Identifier", id}};
        }
        summary += list < 3 ? " | no BIOS disk list" : list < 6 ? " | BIOS list with a changed signature" : " | BIOS list with a disk gone";
    }

    json others = json::array();
    if (dice.Chance(0.4)) {
        if (const char cd = take()) {
            const bool disc = dice.Chance(0.6);
            others.push_back({{"letter", std::string(1, cd)}, {"type", "cdrom"}, {"media", disc}});
            if (disc) {
                out.cdWithDisc = cd;
                out.imageDrives.push_back(cd);
            }
            summary += std::string(" | cd ") + cd + (disc ? " with disc" : "");
        }
    }
    // Network drives on every letter still free but the lowest few (sometimes none left).
    if (dice.Chance(0.1)) {
        const int leave = dice.Between(0, 2);
        std::vector<char> free;
        for (char l = 'C'; l <= 'Z'; ++l)
            if (!used.count(l)) free.push_back(l);
        for (size_t i = static_cast<size_t>(leave); i < free.size(); ++i)
            others.push_back({{"letter", std::string(1, free[i])}, {"type", "remote"}});
        summary += " | letters taken, " + std::to_string(std::min<size_t>(leave, free.size())) + " free";
    }
    j["other_drives"] = others;
    if (dice.Chance(0.15)) {
        const int kind = dice.Between(0, 3);
        j["disk_count"] = kind == 0 ? json(nullptr) : kind == 1 ? json(0) : kind == 2 ? json(1) : json(99999);
        summary += " | disk count " + j["disk_count"].dump();
    }
    if (generation == 5) {
        static const std::vector<uint32_t> kAttributes = {0x20, 0x26, 0x27};  // A, HSA, RHSA
        out.bootIniAttributes = dice.Pick(kAttributes);
        summary += " | boot.ini attributes " + std::to_string(out.bootIniAttributes);
    }
    out.profileJson = j.dump();
    out.summary = summary;
    return out;
}

}  // namespace qw::soak
