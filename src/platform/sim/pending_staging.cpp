#include "platform/sim/pending_staging.h"

#include "bootjob/set_names.h"

#include <algorithm>
#include <sstream>

#include "bootjob/cp936.h"
#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "platform/sim/sim_firmware.h"
#include "platform/sim/bcd_store.h"
#include "platform/sim/boot_ini.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_codec.h"
#include "util/text.h"

namespace qw::sim {

namespace {

struct RamDiskKind {
    bootjob::BootSetNames names;  // boot.ini names the loader, the store's bootsector entry the boot-sector file
    const char* what;
    bool lasting;
};

const RamDiskKind kKinds[] = {
    {bootjob::kOneShotNames, "one-time job (runs at the next start, then the old boot menu comes back)", false},
    {bootjob::kRestoreEntryNames, "lasting restore entry (runs whenever its menu entry is chosen)", true},
};

std::string InRoot(const char* name) { return std::string("\\") + name; }

// The file name a boot.ini key ("C:\nvldr") or a store path ("\nvldr.mbr") names.
std::string NameOf(const std::string& path) { return ToLowerAscii(path.substr(path.find_last_of('\\') + 1)); }

// Which entry of the active partition's boot menu starts this kind's files: boot.ini's key
// naming the loader or the store's bootsector entry naming the boot-sector file.
void DescribeEntry(const SimMachine& m, const RamDiskKind& kind, std::ostream& o) {
    const SimPartition* active = m.ActivePartition();
    if (!active) return;
    std::vector<std::string> lines;
    const auto ini = PathInVolume(m.VolumeFolder(*active), "\\boot.ini");
    if (FileInVolume(m, *active, "\\boot.ini") && !FileInVolume(m, *active, "\\bootmgr")) {
        IconvCodec codec;
        const std::string raw = ReadHostFile(ini);
        const BootIni parsed = ParseBootIni(codec.Cp936ToUtf8(raw).value_or(raw));
        for (const auto& e : parsed.entries) {
            const std::string name = NameOf(e.key);
            if (name != ToLowerAscii(kind.names.loader)) continue;
            const bool isDefault = parsed.defaultKey && EqualsIgnoreAsciiCase(*parsed.defaultKey, e.key);
            lines.push_back("boot.ini's entry " + e.key + " \"" + e.title + "\"" +
                            (isDefault ? " (the default)" : " (in the menu)"));
        }
    }
    const StoreLocation where = SystemStoreLocation(m);
    if (where.partition && FileInVolume(m, *where.partition, where.path)) {
        const auto store = bcd::BcdStore::Parse(ReadHostFile(PathInVolume(m.VolumeFolder(*where.partition), where.path)));
        const bcd::BcdObject* mgr = store ? store->BootManager() : nullptr;
        static const std::vector<bcd::BcdObject> kNone;
        for (const auto& obj : store ? store->objects : kNone) {
            if (obj.application != "bootsector" || NameOf(obj.Element("path")) != ToLowerAscii(kind.names.bootSector)) continue;
            const bool isDefault = mgr && EqualsIgnoreAsciiCase(mgr->Element("default"), obj.id);
            lines.push_back("the store's entry " + obj.id + " \"" + obj.Element("description") + "\"" +
                            (isDefault ? " (the default)" : " (in the menu)"));
        }
    }
    if (lines.empty()) o << "    no boot menu entry starts it\n";
    for (const auto& l : lines) o << "    started by " << l << "\n";
}

// "1:2 = disk0p2 (C:)", or why the tool cannot reach it.
std::string Target(const SimMachine& m, int disk, int partition) {
    const auto disks = GhostDiskOrder(m, true);
    const std::string ref = std::to_string(disk) + ":" + std::to_string(partition);
    if (disk < 1 || static_cast<size_t>(disk) > disks.size()) return ref + " = no such disk (the job fails)";
    const auto parts = PartitionsOnDisk(*disks[disk - 1]);
    if (partition < 1 || static_cast<size_t>(partition) > parts.size())
        return ref + " = no such partition (the job fails)";
    return ref + " = " + PartitionName(*parts[partition - 1]);
}

void DescribeJob(const SimMachine& m, const std::string& jobBytes, std::ostream& o) {
    std::string why;
    const auto text = bootjob::Cp936ToUtf8(jobBytes, &why);
    if (!text) {
        o << "    job: no code page 936 text (" << why << "); the RAM disk will refuse it\n";
        return;
    }
    const std::string line = text->substr(0, text->find_first_of("\r\n"));
    o << "    job: " << line << "\n";
    const auto cmd = ParseGhostCommand(line, &why);
    if (!cmd) {
        o << "    the imaging tool will refuse it: " << why << "\n";
        return;
    }
    if (cmd->mode == "pload")
        o << "    loads partition " << cmd->src.imagePartition << " of the image " << cmd->src.path << " on "
          << Target(m, cmd->src.disk, cmd->src.partition) << "\n    onto " << Target(m, cmd->dst.disk, cmd->dst.partition)
          << ", replacing everything there\n";
    else
        o << "    dumps " << Target(m, cmd->src.disk, cmd->src.partition) << "\n    into the image " << cmd->dst.path
          << " on " << Target(m, cmd->dst.disk, cmd->dst.partition) << "\n";
}

// A UEFI set on an ESP, and the firmware entries that start its shim.
bool DescribeUefiSets(const SimMachine& m, std::ostream& o) {
    const SimFirmware firmware(const_cast<SimMachine&>(m));
    const auto global = [&](const std::string& name) {
        const FirmwareRead r = firmware.Read(name, bootjob::kEfiGlobalGuid);
        return r.found() ? std::optional<std::string>(r.value.bytes) : std::nullopt;
    };
    const auto next = global("BootNext");
    const auto order = bootjob::DecodeUint16List(global("BootOrder").value_or("")).value_or(std::vector<uint16_t>{});
    bool any = false;
    for (const bootjob::UefiSetNames* set : {&bootjob::kUefiOneShot, &bootjob::kUefiRestoreEntry})
        for (const auto& d : m.profile().disks)
            for (const auto& p : d.partitions) {
                const std::string shim = std::string(set->folder) + "\\" + bootjob::kUefiShim;
                if (!FileInVolume(m, p, shim)) continue;
                any = true;
                o << "pending: UEFI set " << set->set << " in " << set->folder << " on " << PartitionName(p) << "\n";
                bool started = false;
                for (const auto& [guid, name] : firmware.Names()) {
                    const auto number = bootjob::BootVariableNumber(name);
                    if (guid != bootjob::kEfiGlobalGuid || !number) continue;
                    const auto option = bootjob::DecodeLoadOption(global(name).value_or(""));
                    if (!option || !bootjob::SameEfiPath(option->filePath, shim)) continue;
                    started = true;
                    const bool once = next && bootjob::DecodeUint16List(*next) == std::vector<uint16_t>{*number};
                    const bool listed = std::find(order.begin(), order.end(), *number) != order.end();
                    o << "    started by firmware entry " << name << " \"" << option->description << "\""
                      << (once ? " (BootNext: the next start)" : "") << (listed ? " (in BootOrder)" : "") << "\n";
                }
                if (!started) o << "    no firmware entry starts it\n";
                const std::string job = std::string(set->folder) + "\\" + set->job;
                if (FileInVolume(m, p, job))
                    DescribeJob(m, ReadHostFile(PathInVolume(m.VolumeFolder(p), job)), o);
                else
                    o << "    no job file beside it\n";
            }
    return any;
}

}  // namespace

std::string DescribePendingStagings(const SimMachine& m) {
    std::ostringstream o;
    bool any = false;
    for (const auto& kind : kKinds)
        for (const auto& d : m.profile().disks)
            for (const auto& p : d.partitions) {
                if (!FileInVolume(m, p, InRoot(kind.names.image))) continue;
                any = true;
                o << "pending: " << kind.what << "\n    RAM disk " << kind.names.image << " on " << PartitionName(p)
                  << "\n";
                DescribeEntry(m, kind, o);
                const bool job = FileInVolume(m, p, InRoot(kind.names.job));
                if (!job) {
                    o << (kind.lasting
                              ? "    no job file beside it: the RAM disk only restarts\n"
                              : "    no job file beside it: the RAM disk puts the old boot path back, deletes its "
                                "files and restarts\n");
                    continue;
                }
                DescribeJob(m, ReadHostFile(PathInVolume(m.VolumeFolder(p), InRoot(kind.names.job))), o);
                if (kind.lasting) continue;  // the lasting entry's RAM disk restores nothing
                if (FileInVolume(m, p, "\\boot.in_")) o << "    boot.ini comes back from boot.in_ on " << PartitionName(p) << "\n";
                if (FileInVolume(m, p, "\\Boot\\BCD_"))
                    o << "    the boot configuration comes back from \\Boot\\BCD_ on " << PartitionName(p) << "\n";
            }
    any |= DescribeUefiSets(m, o);
    if (!any) o << "no staging is pending\n";
    return o.str();
}

}  // namespace qw::sim
