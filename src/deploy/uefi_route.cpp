#include "deploy/uefi_route.h"

#include "bootjob/efi_load_option.h"
#include "deploy/record_keeper.h"
#include "deploy/stage_text.h"
#include "deploy/uefi_entries.h"

namespace qw {

namespace {

using namespace bootjob;

// Paths below the ESP's root, without the leading "\".
std::string Below(const char* path) { return std::string(path).substr(1); }

const UefiPayloadSet& PayloadsOf(bool lasting) { return lasting ? kUefiRestoreEntryPayloads : kUefiOneShotPayloads; }

std::vector<const Payload*> Files(const UefiPayloadSet& set) {
    return {&set.shim, &set.grub, &set.grubCfg, &set.kernel, &set.initrd};
}

const std::string kGuardFile = std::string(kUefiFolder) + "\\grub-guard";

// What a rollback needs to put the variables back, in one text: the entry's name and
// BootOrder and BootNext from before, each "-" when absent.
std::string Hex(const std::string& bytes) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}
std::optional<std::string> Unhex(const std::string& text) {
    if (text == "-") return std::nullopt;
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

struct VariablesBefore {
    std::string entry;
    std::optional<std::string> bootOrder, bootNext;
};

std::string UndoText(const VariablesBefore& v) {
    return v.entry + "|" + (v.bootOrder ? Hex(*v.bootOrder) : "-") + "|" + (v.bootNext ? Hex(*v.bootNext) : "-");
}
std::optional<VariablesBefore> ParseUndo(const std::string& text) {
    const auto a = text.find('|'), b = text.rfind('|');
    if (a == std::string::npos || a == b) return std::nullopt;
    return VariablesBefore{text.substr(0, a), Unhex(text.substr(a + 1, b - a - 1)), Unhex(text.substr(b + 1))};
}

// The variable as it was, written back only where it differs now.
bool Restore(Platform& p, const std::string& name, const std::optional<std::string>& before) {
    bool failed = false;
    const auto now = ReadGlobal(p, name, failed);
    if (failed) return false;
    if (now == before) return true;
    return WriteGlobal(p, name, before.value_or(""));
}

// Our entry goes only while it starts one of our shims; a number someone reused stays.
bool DeleteOwnEntry(Platform& p, const std::string& name) {
    bool failed = false;
    const auto bytes = ReadGlobal(p, name, failed);
    if (failed) return false;
    if (!bytes) return true;
    if (!StartsSetShim(*bytes, kUefiOneShot.folder) && !StartsSetShim(*bytes, kUefiRestoreEntry.folder)) return true;
    return WriteGlobal(p, name, "");
}

std::optional<uint64_t> ClusterBytes(Platform& p, char letter, uint64_t& freeBytes) {
    const auto space = p.drives.FreeSpace(letter);
    if (!space || space->bytesPerSector == 0 || space->sectorsPerCluster == 0) return std::nullopt;
    const uint64_t cluster = uint64_t{space->bytesPerSector} * space->sectorsPerCluster;
    freeBytes = uint64_t{space->freeClusters} * cluster;
    return cluster;
}

class UefiFirmware final : public BootRoute {
public:
    RouteId Id() const override { return RouteId::UefiFirmware; }
    int RecordedGeneration() const override { return 6; }

    // The ESP has no letter of its own, and one it has is not ours to rely on: always a
    // temporary one, as for an unlettered System Reserved partition.
    LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char) const override {
        LoaderRootPlan plan;
        const auto esp = FindEsp(platform);
        if (!esp) return plan;  // NoBootManager
        if (disks.FindFreeDriveLetter().empty()) {
            plan.kind = LoaderRootKind::NoFreeLetter;
            return plan;
        }
        plan.kind = LoaderRootKind::TempLetter;
        plan.device = esp->Device();
        return plan;
    }
    const char* NoBootFilesText() const override { return stage_text::kNoEsp; }

    // The five files, the job, the guard file and the folders a FAT volume gives a cluster each.
    std::optional<RootRoom> LoaderRootRoom(Platform& p, DiskMapper& disks, const PayloadSet& set,
                                           char systemLetter) const override {
        const LoaderRootPlan plan = PlanLoaderRoot(p, disks, systemLetter);
        const std::string letter = disks.FindFreeDriveLetter();
        if (plan.kind != LoaderRootKind::TempLetter || letter.empty()) return std::nullopt;
        p.volumes.DefineRawDosDevice(letter, plan.device);
        std::optional<RootRoom> room;
        uint64_t freeBytes = 0;
        const auto cluster = disks.DriveExists(letter[0]) ? ClusterBytes(p, letter[0], freeBytes) : std::nullopt;
        if (cluster) {
            const auto round = [&](uint64_t bytes) { return (bytes + *cluster - 1) / *cluster * *cluster; };
            const std::string folder = letter + UefiSetOf(set.lasting).folder;
            RootRoom r;
            r.freeBytes = freeBytes;
            for (const Payload* f : Files(PayloadsOf(set.lasting))) {
                const auto bytes = p.resources.Find(f->typeKey, f->nameKey);
                const uint64_t now = round(bytes ? bytes->size() : 0);
                const uint64_t before = round(p.files.FileSize(folder + "\\" + f->fileName).value_or(0));
                if (now > before) r.neededBytes += now - before;
            }
            // The job; the set's folders and \boot\grub with its guard where they are missing.
            r.neededBytes += *cluster;
            for (const std::string& f : {std::string(kUefiFolder), std::string(UefiSetOf(set.lasting).folder)})
                if (!p.files.FolderExists(letter + f)) r.neededBytes += *cluster;
            if (!p.files.FolderExists(letter + kUefiGrubGuard)) r.neededBytes += 3 * *cluster;
            room = r;
        }
        p.volumes.RemoveDosDevice(letter);
        return room;
    }

    std::string JobFileOnRoot(const PayloadSet& set) const override {
        return Below(UefiSetOf(set.lasting).folder) + "\\" + UefiSetOf(set.lasting).job;
    }
    std::string ImageFileOnRoot(const PayloadSet& set) const override {
        return Below(UefiSetOf(set.lasting).folder) + "\\" + kUefiShim;
    }

    RouteFailure LayDownSet(RouteStaging& s) const override {
        Platform& p = s.platform;
        const bool lasting = s.entry.set->lasting;
        const std::string folder = s.root.root + UefiSetOf(lasting).folder;
        const auto files = Files(PayloadsOf(lasting));
        for (const Payload* f : files) {
            const std::string path = folder + "\\" + f->fileName;
            s.journal.Remember(path);
            (void)p.fileOps.SetAttributes(path, kAttrArchive);
        }
        for (const Payload* f : files) (void)ExtractPayload(p, f->typeKey, f->nameKey, folder + "\\" + f->fileName);
        // Every file read back whole: a write cut short on a full ESP must not be started.
        for (const Payload* f : files) {
            const auto payload = p.resources.Find(f->typeKey, f->nameKey);
            if (!payload || p.fileOps.ReadFile(folder + "\\" + f->fileName) != payload) return RouteFailure::SetNotLaidDown;
        }
        if (p.files.FolderExists(s.root.root + kUefiGrubGuard)) return RouteFailure::None;
        // Without \boot\grub GRUB's built-in configuration searches every disk; ours is empty,
        // and the guard file says so to the RAM system and the cancel.
        StagingEntry& e = s.record.entry();
        e.grubGuardMade = true;
        for (const char* f : {"\\boot", kUefiGrubGuard})
            if (!p.files.FolderExists(s.root.root + f)) e.madeFolders.push_back(s.root.root + f);
        s.record.Save();
        if (!s.record.Ok()) return RouteFailure::RecordFailed;
        const std::string guard = s.root.root + kGuardFile;
        s.journal.Remember(guard);
        const std::string guardText = "\\boot\\grub made by 青苇一键重装系统\r\n";
        if (!p.files.CreateFolders(s.root.root + kUefiGrubGuard) || !p.fileOps.WriteFile(guard, guardText) ||
            p.fileOps.ReadFile(guard) != guardText)
            return RouteFailure::SetNotLaidDown;
        return RouteFailure::None;
    }

    // The entry's number, its bytes and the variables it changes, in the record before any changes.
    RouteFailure NoteUndo(RouteStaging& s) const override {
        Platform& p = s.platform;
        const auto esp = FindEsp(p);
        const auto number = LowestFreeBootNumber(p);
        bool failed = false;
        const auto order = ReadGlobal(p, "BootOrder", failed);
        const auto next = ReadGlobal(p, "BootNext", failed);
        if (!esp || !number || failed) return RouteFailure::EntryFailed;
        const std::string bytes = SetEntryBytes(*esp, UefiSetOf(s.entry.set->lasting));
        if (bytes.empty()) return RouteFailure::EntryFailed;
        StagingEntry& e = s.record.entry();
        e.efiEntry = BootVariableName(*number);
        e.efiEntryBytes = bytes;
        e.efiBootOrderBefore = order;
        e.efiBootNextBefore = next;
        e.configChanged = true;
        s.record.Save();
        if (!s.record.Ok()) return RouteFailure::RecordFailed;
        s.configCopy = UndoText({e.efiEntry, order, next});
        return RouteFailure::None;
    }

    RouteFailure AddEntry(RouteStaging& s) const override {
        Platform& p = s.platform;
        const StagingEntry& e = s.record.entry();
        const auto number = BootVariableNumber(e.efiEntry);
        if (!number) return RouteFailure::EntryFailed;
        // Never over an entry that is there: the number was free when noted.
        const FirmwareRead there = p.system.ReadFirmwareVariable(e.efiEntry, kEfiGlobalGuid);
        if (there.state != FirmwareRead::State::Absent) return RouteFailure::EntryFailed;
        s.changedOutsideJournal = true;
        if (!WriteGlobal(p, e.efiEntry, e.efiEntryBytes)) return RouteFailure::EntryFailed;
        if (!s.entry.set->lasting)
            return WriteGlobal(p, "BootNext", EncodeUint16List({*number})) ? RouteFailure::None : RouteFailure::EntryFailed;
        // The lasting entry at the end of the order: it never starts on its own.
        std::vector<uint16_t> order;
        if (e.efiBootOrderBefore) order = DecodeUint16List(*e.efiBootOrderBefore).value_or(std::vector<uint16_t>{});
        order.push_back(*number);
        return WriteGlobal(p, "BootOrder", EncodeUint16List(order)) ? RouteFailure::None : RouteFailure::EntryFailed;
    }

    RouteFailure KeepUndo(RouteStaging& s) const override {
        s.record.NoteContents();
        return s.record.Ok() ? RouteFailure::None : RouteFailure::RecordFailed;
    }

    bool PutBack(Platform& p, const std::string& copy) const override {
        const auto before = ParseUndo(copy);
        if (!before) return false;
        const bool entry = DeleteOwnEntry(p, before->entry);
        const bool order = Restore(p, "BootOrder", before->bootOrder);
        const bool next = Restore(p, "BootNext", before->bootNext);
        return entry && order && next;
    }
    bool NeedsMbrCode() const override { return false; }

    // Our entry, BootNext while it names it (back to what it was), our number out of BootOrder.
    ConfigUndo UndoConfig(Platform& p, const StagingEntry& s, const LoaderRootMapping&) const override {
        const auto number = BootVariableNumber(s.efiEntry);
        if (!number) return {true, false};
        bool failed = false;
        bool ok = DeleteOwnEntry(p, s.efiEntry);
        if (const auto next = ReadGlobal(p, "BootNext", failed); next && DecodeUint16List(*next) == std::vector<uint16_t>{*number})
            ok &= WriteGlobal(p, "BootNext", s.efiBootNextBefore.value_or(""));
        bool later = false;
        if (const auto order = ReadGlobal(p, "BootOrder", failed)) {
            auto list = DecodeUint16List(*order).value_or(std::vector<uint16_t>{});
            const auto size = list.size();
            std::erase(list, *number);
            if (list.size() != size) ok &= WriteGlobal(p, "BootOrder", list.empty() ? "" : EncodeUint16List(list));
            const std::string left = list.empty() ? "" : EncodeUint16List(list);
            later = left != s.efiBootOrderBefore.value_or("");
        }
        return {ok && !failed, later};
    }
    bool OneTimeEntryGone(Platform& p) const override {
        const auto left = EntriesStarting(p, kUefiOneShot.folder);
        return left && left->empty();
    }
    std::string ConfigText(const StagingEntry& s) const override {
        const std::string entry = s.efiEntry.empty() ? "a firmware entry" : "firmware entry " + s.efiEntry;
        return entry + (s.lasting ? " at the end of BootOrder" : " started once through BootNext");
    }
};

}  // namespace

const BootRoute& UefiFirmwareRoute() {
    static const UefiFirmware route;
    return route;
}

}  // namespace qw
