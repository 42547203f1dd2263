#include "boottime/contract.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "bootjob/cp936.h"
#include "bootjob/drive_letters.h"
#include "bootjob/efi_load_option.h"
#include "bootjob/ghost_numbering.h"
#include "bootjob/job_attempts.h"
#include "bootjob/job_line.h"
#include "bootjob/job_targets.h"
#include "bootjob/set_names.h"
#include "bootjob/uefi_names.h"
#include "boottime/firmware_entries.h"
#include "boottime/screen_texts.h"
#include "boottime/volume_paths.h"
#include "boottime/windows_letters.h"

namespace qw::boottime {

namespace {

struct SetNames {
    std::string image;  // in the root, "Novari.ima"; on UEFI the set's shim, "\EFI\qingwei\once\shimx64.efi"
    std::string job;    // "ghost.ba_"
    bool oneShot = false;
    std::string folder;  // UEFI: the set's folder on the ESP, "\EFI\qingwei\once"; empty on BIOS
};

struct Where {
    size_t disk = 0, partition = 0;
};

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(v));
    return b;
}

// Bytes that are no text shown in a UTF-8 log: printable ASCII as it is, the rest as \xNN.
std::string EscapedBytes(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
            out += hex;
        }
    }
    return out;
}

std::string PartitionText(const PartitionInfo& p) {
    return p.device.empty() ? "(no device node) at byte " + std::to_string(p.offset) : p.device;
}

// What the RAM system can mount: a FAT or NTFS file system on a device node. An encrypted
// volume is never mounted, not even read-only to look: no driver here reads it, and a
// driver taking its sectors for another file system could write to them.
bool Mountable(const PartitionInfo& p) { return !p.bitlocker && !p.fileSystem.empty() && !p.device.empty(); }

std::string FileSystemText(const PartitionInfo& p) {
    if (p.bitlocker) return "BitLocker-encrypted: never mounted, no drive letter";
    return p.fileSystem.empty() ? "no FAT or NTFS file system" : p.fileSystem;
}

// A mounted drive with the log's and the contract's file operations on DOS paths.
class Drive {
public:
    Drive(std::unique_ptr<Volume> v, std::string letter, BootLog& log, std::string logPath)
        : v_(std::move(v)), letter_(std::move(letter)), log_(log), logPath_(std::move(logPath)) {}
    ~Drive() { Close(); }
    Volume& volume() { return *v_; }
    const std::string& letter() const { return letter_; }

    bool Has(const std::string& path) { return FindOnVolume(*v_, path).has_value(); }

    // Clears the attributes first, as the batch's attrib did before del.
    bool Delete(const std::string& path, bool logMissing = false) {
        const auto p = FindOnVolume(*v_, path);
        if (!p) {
            if (logMissing) log_.Line(letter_ + path + " is not there");
            return false;
        }
        v_->SetAttributes(*p, 0);
        if (!v_->Remove(*p)) {
            log_.Line("cannot delete " + letter_ + path + ": " + v_->LastError());
            return false;
        }
        log_.Line("deleted " + letter_ + path);
        return true;
    }

    // Puts a saved copy back over the file it was saved from.
    bool PutBack(const std::string& copy, const std::string& original, uint32_t addAttributes) {
        const auto from = FindOnVolume(*v_, copy);
        if (!from) return false;
        if (FindOnVolume(*v_, original, EntryKind::Folder)) {
            log_.Line(letter_ + original + " is a folder; " + letter_ + copy + " stays as it is");
            return false;
        }
        Delete(original);
        const auto to = PathForWrite(*v_, original);
        if (!to || !v_->Rename(*from, *to)) {
            log_.Line("cannot rename " + letter_ + copy + " to " + original + ": " + v_->LastError());
            return false;
        }
        if (addAttributes) {
            const uint32_t a = v_->Attributes(*to).value_or(0);
            if (!v_->SetAttributes(*to, a | addAttributes))
                log_.Line("cannot protect " + letter_ + original + ": " + v_->LastError());
        }
        log_.Line(letter_ + copy + " put back as " + letter_ + original);
        return true;
    }

    void Flush() {
        if (v_ && !log_.FlushTo(*v_, logPath_))
            log_.Line("cannot append to " + letter_ + (logPath_.rfind('\\', 0) == 0 ? "" : "\\") + logPath_);
    }

    // Writes the log and unmounts.
    void Close() {
        if (!v_) return;
        Flush();
        std::string why;
        if (!v_->Close(why)) log_.Line("unmounting " + letter_ + " failed: " + why);
        v_.reset();
    }

private:
    std::unique_ptr<Volume> v_;
    std::string letter_;
    BootLog& log_;
    std::string logPath_;
};

struct Probe {
    bool mounted = false;
    bool holdsImage = false;
    bool holdsHiberfile = false;
    bool holdsRestoreJob = false;  // the lasting restore entry's job, ghost.RV_
};

// How long a trouble screen stays before the restart, and how long the choice after an
// unfinished load waits for a key.
constexpr uint64_t kTroubleMs = 20000;
constexpr int kChoiceMinutes = 5;
// How long the screen says the job is done before the restart.
constexpr uint64_t kDoneMs = 3000;

constexpr const char* kRestoreEntryJob = bootjob::kRestoreEntryNames.job;
// Where the runner's log goes on the ESP: beside the sets' folders, so that it outlives them.
const std::string kUefiLogFile = std::string(bootjob::kUefiFolder) + "\\" + kLogFile;

// "/EFI/qingwei/once" as GRUB gives it, in the DOS form the volumes are searched with.
std::string DosPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    while (path.size() > 1 && path.back() == '\\') path.pop_back();
    return path;
}

std::string InRoot(const char* name) { return std::string("\\") + name; }

class Run {
public:
    Run(const BootRequest& r, Machine& m, BootLog& log) : request_(r), machine_(m), log_(log) {}

    RunResult Go() {
        Show(screen_text::kPreparing);
        if (!request_.dir.empty()) return GoUefi();
        log_.Line("start: set=" + request_.set + " image=" + request_.image +
                  (request_.uuid.empty() ? "" : " uuid=" + request_.uuid));
        if (request_.set == "one-shot")
            names_ = {bootjob::kOneShotNames.image, bootjob::kOneShotNames.job, true, ""};
        else if (request_.set == "restore-entry")
            names_ = {bootjob::kRestoreEntryNames.image, bootjob::kRestoreEntryNames.job, false, ""};
        else {
            log_.Line("unknown set \"" + request_.set + "\"; nothing done; restarting");
            return result_;
        }
        if (!request_.image.empty() && LowerAscii(request_.image) != LowerAscii("/" + names_.image))
            log_.Line("GRUB names " + request_.image + "; the " + request_.set + " set looks for " + names_.image);
        return RunSet();
    }

private:
    // The set's contract once its names are known: the disks, the drive worked on, the job.
    RunResult RunSet() {
        ListDisks();
        ProbeAll();
        const auto where = Choose();
        if (!where) return result_;
        if (names_.oneShot)
            OneShot(*where);
        else
            RestoreEntry(*where);
        return result_;
    }

    // A start through the firmware: the set's folder on the ESP holds what the root holds on BIOS.
    RunResult GoUefi() {
        uefi_ = true;
        log_.Line("start: set=" + request_.set + " dir=" + request_.dir + (request_.part.empty() ? "" : " part=" + request_.part));
        const bootjob::UefiSetNames* set = request_.set == "one-shot"        ? &bootjob::kUefiOneShot
                                           : request_.set == "restore-entry" ? &bootjob::kUefiRestoreEntry
                                                                             : nullptr;
        if (!set) {
            log_.Line("unknown set \"" + request_.set + "\"; nothing done; restarting");
            return result_;
        }
        // The folder is what the put-back deletes: only the set's own is ever taken.
        if (!bootjob::SameEfiPath(DosPath(request_.dir), set->folder)) {
            log_.Line("qw.dir=" + request_.dir + " is not the " + request_.set + " set's folder " + set->folder +
                      "; nothing done; restarting");
            return result_;
        }
        names_ = {std::string(set->folder) + "\\" + bootjob::kUefiShim, set->job, set == &bootjob::kUefiOneShot, set->folder};
        return RunSet();
    }

    // The DOS path of a file of the set: in the root on BIOS, in the set's folder on UEFI.
    std::string InSet(const std::string& name) const { return (uefi_ ? names_.folder : "") + "\\" + name; }
    std::string JobPath() const { return InSet(names_.job); }
    std::string AttemptPath() const { return InSet(bootjob::kAttemptFile); }
    // What marks the drive to work on: the RAM-disk image, or the set's shim.
    std::string Sought() const { return uefi_ ? names_.image : "\\" + names_.image; }
    std::string RestoreJobPath() const {
        return (uefi_ ? std::string(bootjob::kUefiRestoreEntry.folder) : "") + "\\" + kRestoreEntryJob;
    }
    std::string LogPath() const { return uefi_ ? kUefiLogFile : kLogFile; }
    // On UEFI the sets lie on the ESP only, which is FAT.
    bool MaySeek(const PartitionInfo& p) const { return !uefi_ || p.fileSystem == "vfat"; }

    void ListDisks() {
        std::vector<std::string> notes;
        disks_ = machine_.Disks(notes);
        for (const auto& n : notes) log_.Line(n);
        for (size_t d = 0; d < disks_.size(); ++d) {
            const DiskInfo& disk = disks_[d];
            log_.Line("disk " + std::to_string(d + 1) + ": " + disk.name + ", " + disk.order + ", " +
                      (disk.gpt ? "GPT" : "MBR signature " + Hex(disk.mbrSignature)) + (disk.usb ? ", USB (not used)" : ""));
            for (size_t p = 0; p < disk.partitions.size(); ++p) {
                const PartitionInfo& part = disk.partitions[p];
                log_.Line("  partition " + std::to_string(p + 1) + ": " + PartitionText(part) + ", " +
                          FileSystemText(part) +
                          (part.fsUuid.empty() ? "" : ", uuid " + part.fsUuid));
            }
        }
    }

    // Mounts every FAT or NTFS partition read-only once: is the image there, and (for the
    // drive letters) does it hold a Windows whose registry names the letters. An encrypted
    // partition is not mounted; when it holds the Windows, its registry is out of reach and
    // every mountable partition takes the next free letter.
    void ProbeAll() {
        probes_.assign(disks_.size(), {});
        WindowsLetters letters;
        for (size_t d = 0; d < disks_.size(); ++d) {
            probes_[d].resize(disks_[d].partitions.size());
            if (disks_[d].usb) continue;
            for (size_t p = 0; p < disks_[d].partitions.size(); ++p) {
                const PartitionInfo& part = disks_[d].partitions[p];
                if (!Mountable(part)) continue;
                std::string why;
                auto v = MountPartition(part, false, why);
                if (!v) {
                    log_.Line("skipped " + PartitionText(part) + ": cannot mount it (" + why + ")");
                    continue;
                }
                probes_[d][p].mounted = true;
                probes_[d][p].holdsImage = MaySeek(part) && FindOnVolume(*v, Sought()).has_value();
                probes_[d][p].holdsHiberfile = FindOnVolume(*v, "\\hiberfil.sys").has_value();
                probes_[d][p].holdsRestoreJob = MaySeek(part) && FindOnVolume(*v, RestoreJobPath()).has_value();
                if (!letters.found) ReadWindowsLetters(*v, disks_, d, p, letters, log_);
                if (!v->Close(why)) log_.Line("unmounting " + part.device + " failed: " + why);
            }
        }
        bool given = false;
        for (auto& disk : disks_)
            for (auto& part : disk.partitions) {
                given |= part.windowsLetter != 0;
                if (letters.found) part.windowsLetter = 0;
            }
        if (letters.found) {
            for (const auto& [letter, at] : letters.byPartition) disks_[at.first].partitions[at.second].windowsLetter = letter;
        } else if (given) {
            // A machine that knows Windows' letters without a hive (the simulated PC).
            log_.Line("no Windows registry names drive letters; the machine gives Windows' letters");
        } else {
            std::string encrypted;
            for (const auto& disk : disks_)
                for (const auto& part : disk.partitions)
                    if (part.bitlocker) encrypted += (encrypted.empty() ? "" : ", ") + PartitionText(part);
            if (!encrypted.empty())
                log_.Line("no Windows registry names drive letters; the registry of a Windows on the BitLocker-encrypted " +
                          encrypted + " cannot be read: every mountable partition takes the next free letter instead");
            else
                log_.Line("no Windows registry names drive letters; every partition takes the next free letter");
        }
    }

    // Every mount goes through here: an encrypted partition is refused whatever asks for it.
    std::unique_ptr<Volume> MountPartition(const PartitionInfo& part, bool writable, std::string& why) {
        if (part.bitlocker) {
            why = "it is BitLocker-encrypted, which the RAM system cannot read";
            return nullptr;
        }
        return machine_.Mount(part, writable, why);
    }

    std::optional<Where> Choose() {
        std::vector<bootjob::LetterDisk> plain;
        for (size_t d = 0; d < disks_.size(); ++d) {
            bootjob::LetterDisk disk;
            disk.usb = disks_[d].usb;
            for (const auto& p : disks_[d].partitions)
                disk.partitions.push_back({p.windowsLetter, Mountable(p)});
            plain.push_back(disk);
        }
        std::optional<Where> found;
        for (const auto& [letter, at] : bootjob::DosDriveLetters(plain)) {
            const PartitionInfo& part = disks_[at.disk].partitions[at.partition];
            const Probe& probe = probes_[at.disk][at.partition];
            const char l[] = {letter, ':', 0};
            letterOf_[{at.disk, at.partition}] = letter;
            log_.Line(std::string("drive ") + l + " = " + PartitionText(part) +
                      (part.windowsLetter == letter ? " (its Windows letter)" : "") +
                      (!probe.mounted ? ", unreadable" : probe.holdsImage ? ", holds " + names_.image : ""));
            if (probe.holdsImage) {
                found = Where{at.disk, at.partition};
                letter_ = l;
            }
            if (probe.holdsRestoreJob) restoreJobs_.push_back(Where{at.disk, at.partition});
        }
        if (!found) {
            log_.Line("no drive from C to Z holds " + names_.image + "; nothing done; restarting");
            return std::nullopt;
        }
        if (uefi_ && !request_.part.empty()) {
            // GRUB's word for the partition it started from comes first.
            std::optional<Where> named;
            for (const auto& [at, letter] : letterOf_)
                if (disks_[at.first].partitions[at.second].gptGuid == request_.part && probes_[at.first][at.second].holdsImage) {
                    named = Where{at.first, at.second};
                    letter_ = std::string(1, letter) + ":";
                }
            if (named) {
                const PartitionInfo& part = disks_[named->disk].partitions[named->partition];
                log_.Line("working on " + letter_ + " = " + PartitionText(part) + ", the partition qw.part names, holding " +
                          names_.image);
                result_.drive = letter_;
                return named;
            }
            log_.Line("no FAT partition of GPT GUID " + request_.part + " holds " + names_.image);
        }
        const PartitionInfo& part = disks_[found->disk].partitions[found->partition];
        log_.Line("working on " + letter_ + " = " + PartitionText(part) + ", the last drive holding " + names_.image);
        // GRUB prints file-system ids in upper case, the runner in lower case.
        if (!request_.uuid.empty() && LowerAscii(part.fsUuid) != LowerAscii(request_.uuid))
            log_.Line("note: GRUB found " + names_.image + " on uuid " + request_.uuid + ", this drive has uuid " +
                      (part.fsUuid.empty() ? "(unknown)" : part.fsUuid));
        result_.drive = letter_;
        return found;
    }

    std::unique_ptr<Drive> Open(const Where& w, bool writable) {
        std::string why;
        auto v = MountPartition(disks_[w.disk].partitions[w.partition], writable, why);
        if (!v) {
            log_.Line("cannot mount " + letter_ + (writable ? " read-write: " : ": ") + why);
            return nullptr;
        }
        auto drive = std::make_unique<Drive>(std::move(v), letter_, log_, LogPath());
        // ntfs-3g mounts a hibernated Windows read-write only by deleting its hibernation file
        // (it takes a hiberfil.sys under 4 KiB or starting "hibr" for one): say so, whatever
        // the set's contract says about that file.
        if (writable && probes_[w.disk][w.partition].holdsHiberfile && !drive->Has("\\hiberfil.sys"))
            log_.Line("mounting " + letter_ + " read-write removed " + letter_ +
                      "\\hiberfil.sys: that Windows was hibernated");
        return drive;
    }

    // The job file's bytes; nullopt when absent or unreadable (logged).
    std::optional<std::string> ReadJob(Drive& drive, std::string& path) {
        const auto found = FindOnVolume(drive.volume(), JobPath());
        if (!found) {
            log_.Line(letter_ + " holds no " + (uefi_ ? JobPath() : names_.job) + "; no job");
            return std::nullopt;
        }
        path = *found;
        std::string bytes;
        if (!drive.volume().Read(path, bytes)) {
            log_.Line("cannot read " + letter_ + JobPath() + ": " + drive.volume().LastError() + "; no job");
            return std::nullopt;
        }
        return bytes;
    }

    // The one-shot set's boot path back and its files gone: what the RAM disk leaves when the
    // job is done, refused, or given up, and when there is none.
    // The Windows side writes the job in code page 936. It is read into UTF-8 here, once,
    // before anything splits it (a second byte may be a backslash): the names on the
    // volumes, this log and the imaging tool's arguments are all UTF-8. Bytes that are no
    // such text: nullopt, the first line's bytes logged, the reason in `why`.
    std::optional<std::string> JobText(const std::string& bytes, std::string& why) {
        auto text = bootjob::Cp936ToUtf8(bytes, &why);
        if (!text) {
            const auto raw = bootjob::JobLines(bytes);
            log_.Line("job line 1 (bytes): " + EscapedBytes(raw.empty() ? "" : raw[0]));
            why = "it is no code page 936 text: " + why;
        }
        return text;
    }

    // The job's lines read as text (line 1 logged) and line 1 parsed; nullopt with the reason
    // when the bytes are no text or line 1 is no clone command.
    std::optional<bootjob::GhostCommand> ParseJob(const std::string& bytes, std::vector<std::string>& lines,
                                                  std::string& why) {
        const auto text = JobText(bytes, why);
        if (!text) return std::nullopt;
        lines = bootjob::JobLines(*text);
        const std::string first = lines.empty() ? "" : lines[0];
        log_.Line("job line 1: " + first);
        return bootjob::ParseGhostCommand(first, &why);
    }

    void PutBackBootPath(Drive& drive) {
        if (uefi_) return PutBackUefi(drive);
        drive.PutBack(InRoot(bootjob::kBootIniCopy), InRoot(bootjob::kBootIni), kProtected);
        drive.PutBack(InRoot(bootjob::kStoreCopy), InRoot(bootjob::kStore), 0);
        const auto& set = bootjob::kOneShotNames;
        for (const char* f : {set.image, set.loader, set.bootSector}) drive.Delete(InRoot(f));
    }

    // UEFI: our firmware entries, then the set's folder, then \boot\grub when the staging made
    // it and no set is left; nothing of Windows' is touched.
    void PutBackUefi(Drive& drive) {
        RemoveEntriesStarting(machine_, names_.image, log_);
        Volume& v = drive.volume();
        if (const auto folder = FindOnVolume(v, names_.folder, EntryKind::Folder)) {
            std::vector<DirEntry> entries;
            v.List(*folder, entries);
            std::sort(entries.begin(), entries.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
            bool left = false;
            for (const auto& e : entries) {
                if (e.folder)
                    left = true;
                else
                    left |= !drive.Delete(names_.folder + "\\" + e.name);
            }
            if (left)
                log_.Line(letter_ + names_.folder + " keeps what could not be deleted");
            else if (v.RemoveFolder(*folder))
                log_.Line("deleted the folder " + letter_ + names_.folder);
            else
                log_.Line("cannot delete the folder " + letter_ + names_.folder + ": " + v.LastError());
        }
        const std::string guard = bootjob::kUefiGrubGuardFile;
        if (!drive.Has(guard)) return;
        for (const auto* set : {&bootjob::kUefiOneShot, &bootjob::kUefiRestoreEntry})
            if (FindOnVolume(v, set->folder, EntryKind::Folder)) return;
        if (const auto grub = FindOnVolume(v, bootjob::kUefiGrubGuard, EntryKind::Folder)) {
            std::vector<DirEntry> entries;
            if (!v.List(*grub, entries) || !entries.empty())
                log_.Line(letter_ + bootjob::kUefiGrubGuard + " is not empty; it stays");
            else if (v.RemoveFolder(*grub))
                log_.Line("deleted the folder " + letter_ + bootjob::kUefiGrubGuard + ", made for the sets");
            else
                log_.Line("cannot delete the folder " + letter_ + bootjob::kUefiGrubGuard + ": " + v.LastError());
        }
        // \boot goes too when the staging made it and it is empty now.
        std::string made;
        if (const auto g = FindOnVolume(v, guard); g && v.Read(*g, made) &&
            made.find(std::string("\\boot") + bootjob::kUefiGuardMadeBy) != std::string::npos) {
            if (const auto boot = FindOnVolume(v, "\\boot", EntryKind::Folder)) {
                std::vector<DirEntry> entries;
                if (!v.List(*boot, entries) || !entries.empty())
                    log_.Line(letter_ + "\\boot is not empty; it stays");
                else if (v.RemoveFolder(*boot))
                    log_.Line("deleted the folder " + letter_ + "\\boot, made for the sets");
                else
                    log_.Line("cannot delete the folder " + letter_ + "\\boot: " + v.LastError());
            }
        }
        drive.Delete(guard);
    }

    // What a job's run deletes besides the set (the old Windows's boot log, hibernation and
    // page files). The ESP holds none of them.
    void DeleteOldFiles(Drive& drive) {
        if (uefi_) return;
        for (const char* f : bootjob::kOldWindowsFiles) drive.Delete(InRoot(f));
    }

    // Deletes the job and its marker, then puts the boot path back.
    void EndJob(Drive& drive) {
        drive.Delete(JobPath());
        drive.Delete(AttemptPath());
        PutBackBootPath(drive);
    }

    // The attempt the marker beside the job records; 0 without a marker.
    int PreviousAttempt(Drive& drive) {
        const auto path = FindOnVolume(drive.volume(), AttemptPath());
        if (!path) return 0;
        std::string bytes;
        if (!drive.volume().Read(*path, bytes))
            log_.Line("cannot read " + letter_ + AttemptPath() + ": " + drive.volume().LastError() +
                      "; it counts as one attempt");
        return bootjob::AttemptOf(bytes);
    }

    // Written and flushed before the tool runs; false (logged) when it could not be.
    bool WriteAttempt(Drive& drive, int attempt) {
        const auto path = PathForWrite(drive.volume(), AttemptPath());
        if (!path || !drive.volume().Write(*path, bootjob::AttemptText(attempt), false) ||
            !drive.volume().SetAttributes(*path, kArchive)) {
            log_.Line("cannot write " + letter_ + AttemptPath() + ": " + drive.volume().LastError());
            return false;
        }
        log_.Line("wrote " + letter_ + AttemptPath() + ": attempt " + std::to_string(attempt) + " of " +
                  std::to_string(bootjob::kMaxAttempts));
        return true;
    }

    std::optional<Where> Resolve(const bootjob::GhostRef& ref, bool noUsb) const {
        std::vector<bootjob::NumberedDisk> numbered;
        for (const auto& d : disks_) {
            bootjob::NumberedDisk n;
            n.usb = d.usb;
            n.identity = d.Identity();
            for (const auto& p : d.partitions) n.partitionOffsets.push_back(p.offset);
            numbered.push_back(n);
        }
        const auto at = bootjob::ResolveGhostRef(numbered, ref.disk, ref.partition, noUsb);
        if (!at) return std::nullopt;
        return Where{at->disk, at->partition};
    }

    // "partition 1:2 (C: = /dev/sda2)" or "the image 1:3\QWGhost\SystemBak\QWOSBAK.GHO".
    std::string TargetText(const bootjob::GhostCommand& c) const {
        const bootjob::GhostRef& ref = c.dst;
        const std::string numbers = std::to_string(ref.disk) + ":" + std::to_string(ref.partition);
        if (c.mode != "pload") return "the image " + numbers + ref.path;
        std::string where;
        if (const auto at = Resolve(ref, c.noUsb)) {
            const auto letter = letterOf_.find({at->disk, at->partition});
            where = " (" + (letter == letterOf_.end() ? "" : std::string(1, letter->second) + ": = ") +
                    PartitionText(disks_[at->disk].partitions[at->partition]) + ")";
        }
        return "partition " + numbers + where;
    }

    // The screen: what the job does, or what went wrong.
    void Show(const std::string& doing, int percent = -1, std::vector<std::string> lines = {}, bool trouble = false,
              bool warning = true, JobWork work = JobWork::Load) {
        ScreenState s;
        s.doing = doing;
        s.percent = percent;
        s.lines = std::move(lines);
        s.trouble = trouble;
        s.warning = warning;
        s.work = work;
        machine_.Show(s);
    }

    static JobWork WorkOf(const bootjob::GhostCommand& c) {
        if (c.mode == "pdump") return JobWork::Dump;
        return c.inPlace ? JobWork::LoadInPlace : JobWork::Load;
    }

    // A load from the program's system backup restores; any other installs.
    std::string DoingText(const bootjob::GhostCommand& c) const {
        if (c.mode == "pdump") return screen_text::kBackingUp;
        const std::string path = LowerAscii(c.src.path);
        return !names_.oneShot || path.find("\\qwghost\\systembak\\") != std::string::npos ? screen_text::kRestoring
                                                                                            : screen_text::kInstalling;
    }

    // What went wrong, on the screen for a while before the restart: nobody may be watching,
    // and a key cuts the wait short.
    void ShowTrouble(const std::string& doing, std::vector<std::string> lines) {
        Show(doing, -1, std::move(lines), true, false);
        (void)machine_.WaitKey(kTroubleMs);
    }

    // The load stopped after it began writing, the last time the contract allows: the partition
    // is half written but the image is as it was (the tool only reads it). The person may run
    // it once more (R) or restart (Esc); with nobody there the job is given up as before. True
    // for R.
    bool AskRunAgain(const bootjob::GhostCommand& c) {
        log_.Line("the load did not finish; " + TargetText(c) + " is only partly written, the image is unchanged: " +
                  "R runs the job once more, Esc gives it up; with nobody there it is given up in " +
                  std::to_string(kChoiceMinutes) + " minutes");
        for (int left = kChoiceMinutes; left > 0; --left) {
            char nobody[96];
            std::snprintf(nobody, sizeof nobody, screen_text::kNobodyThere, left);
            Show(DoingText(c), -1,
                 {screen_text::kWriteUnfinished, screen_text::kImageIntact, screen_text::kChoiceKeys, nobody}, true, false);
            for (;;) {
                const auto key = machine_.WaitKey(60000);
                if (!key) break;
                if (*key == 'r') {
                    log_.Line("R pressed: the job runs once more");
                    return true;
                }
                if (*key == 27) {
                    log_.Line("Esc pressed: the job is given up");
                    return false;
                }
            }
        }
        log_.Line("nobody answered");
        return false;
    }

    // Two attempts did not finish: the boot menu goes back to what it was before the staging,
    // so the PC never starts the RAM disk again for this job.
    void GiveUp(Drive& drive, const bootjob::GhostCommand& c) {
        const bool restore = c.mode == "pload";
        log_.Line(std::string("the ") + (restore ? "restore" : "backup") + " did not finish twice; " +
                  (restore ? TargetText(c) + " may be incomplete" : "the old " + TargetText(c).substr(4) + " is kept") +
                  "; the job is given up and the old boot menu is back");
        EndJob(drive);
        if (restore)
            ShowTrouble(DoingText(c), {screen_text::kWriteUnfinished, screen_text::kReturningToWindows});
        else
            ShowTrouble(DoingText(c), {screen_text::kBackupUnfinished, screen_text::kWindowsUntouched});
    }

    // What the attempt after a choice's R is: the load once more, counted like any other.
    enum class After { Stop, RunAgain };

    void OneShot(const Where& w) {
        auto drive = Open(w, true);
        if (!drive) {
            log_.Line("nothing could be restored; restarting");
            return;
        }
        drive->Flush();
        const int previous = PreviousAttempt(*drive);
        std::string jobPath;
        const auto job = ReadJob(*drive, jobPath);
        if (!job) {
            if (previous && drive->Delete(AttemptPath()))
                log_.Line(letter_ + AttemptPath() + " belonged to no job");
            PutBackBootPath(*drive);
            log_.Line("no job: the old boot path is back; restarting");
            return;
        }
        std::string why;
        std::vector<std::string> lines;
        const auto command = ParseJob(*job, lines, why);
        const std::string first = lines.empty() ? "" : lines[0];
        if (!command) {
            EndJob(*drive);
            DeleteOldFiles(*drive);
            log_.Line("job refused: " + why + "; restarting");
            drive->Close();
            ShowTrouble(screen_text::kJobRefusedTitle,
                        {screen_text::kJobUnreadable, screen_text::kWindowsUntouched, screen_text::kReturningToWindows});
            return;
        }
        if (previous) {
            log_.Line("the previous run of this job did not finish (" + letter_ + AttemptPath() +
                      " says attempt " + std::to_string(previous) + ")");
            if (previous >= bootjob::kMaxAttempts && (command->mode != "pload" || !AskRunAgain(*command))) {
                GiveUp(*drive, *command);
                log_.Line("restarting");
                return;
            }
        }
        int attempt = previous + 1;
        // A backup of this very drive would take the set into its image: the set goes first,
        // as a job that cannot come back after a power cut.
        const auto source = Resolve(command->src, command->noUsb);
        bool keep = !(command->mode == "pdump" && source && source->disk == w.disk && source->partition == w.partition);
        if (!keep)
            log_.Line("the backup dumps " + letter_ + " itself, which holds the set: the job and the boot path go "
                      "before it runs, and a backup cut short is not run again");
        else if (!WriteAttempt(*drive, attempt)) {
            // Uncounted, a job that keeps failing would run at every start.
            log_.Line("the job's attempts cannot be counted: the job and the boot path go before it runs");
            keep = false;
        }
        // The firmware consumed BootNext at this start: set again, a power cut comes back.
        if (keep && uefi_) PointBootNextAt(machine_, names_.image, log_);
        if (keep && command->inPlace)
            log_.Line("an in-place load: the image lies on " + TargetText(*command) + " itself; the imaging tool "
                      "removes its files but \\QWGhost, the boot path and the job, and applies the image beside them");
        if (keep) {
            log_.Line("took " + letter_ + JobPath() + " as the job; it stays until the imaging tool has finished");
        } else {
            log_.Line("took " + letter_ + JobPath() + " as the job");
            EndJob(*drive);
        }
        DeleteOldFiles(*drive);
        for (;;) {
            Show(DoingText(*command), 0, previous ? std::vector<std::string>{screen_text::kPowerCutNoticed} : std::vector<std::string>{},
                 false, true, WorkOf(*command));
            const ToolResult r = RunTool(std::move(drive), first);
            auto again = MountAgain(w);
            if (keep && again && AfterTool(*again, w, *command, r, attempt) == After::RunAgain) {
                // The person chose to run it once more: counted, so a power cut during it comes
                // back to the same question.
                drive = std::move(again);
                ++attempt;
                if (!WriteAttempt(*drive, attempt)) {
                    log_.Line("the job's attempts cannot be counted: it is not run again");
                    GiveUp(*drive, *command);
                    break;
                }
                continue;
            }
            if (keep && !again) log_.Line("the job stays as the imaging tool left it");
            if (!keep) RecordImageDigest(again.get(), w, *command, r);
            // Mounted until the end: the log's last lines go to the drive when it closes.
            drive = std::move(again);
            break;
        }
        LineTwo(lines);
    }

    // What the one-shot set does once the tool has ended, on the drive mounted again.
    After AfterTool(Drive& drive, const Where& w, const bootjob::GhostCommand& c, const ToolResult& r, int attempt) {
        if (!drive.Has(JobPath())) {
            // A restore onto this very drive formatted it: the job, the set and the boot path
            // went with the old files, and what is there now is the image's, left as it is.
            // An in-place load keeps them: it never gets here unless the job was lost anyway.
            log_.Line(letter_ + JobPath() + " is gone: the imaging tool rewrote " + letter_ +
                      "; nothing more is done there");
            return After::Stop;
        }
        switch (bootjob::ToolEndOf(r.started, r.exitStatus)) {
            case bootjob::ToolEnd::Done:
                log_.Line("the job is done");
                RecordImageDigest(&drive, w, c, r);
                EndJob(drive);
                Show(screen_text::kDone, 100, {}, false, false, WorkOf(c));
                // Long enough to be read; a key cuts it short.
                (void)machine_.WaitKey(kDoneMs);
                return After::Stop;
            case bootjob::ToolEnd::Untouched:
                log_.Line((r.started ? "the imaging tool failed before it touched " + TargetText(c)
                                     : "the imaging tool did not start, so " + TargetText(c) + " is untouched") +
                          ": the job is dropped and the old boot path is back");
                EndJob(drive);
                ShowTrouble(screen_text::kJobRefusedTitle, {ToolRefusalText(r), ImageLine(c), screen_text::kUntouched,
                                                             screen_text::kReturningToWindows});
                return After::Stop;
            case bootjob::ToolEnd::Unfinished:
                break;
        }
        if (attempt >= bootjob::kMaxAttempts) {
            if (c.mode == "pload" && AskRunAgain(c)) return After::RunAgain;
            GiveUp(drive, c);
            return After::Stop;
        }
        log_.Line("the imaging tool stopped after it began writing " + TargetText(c) +
                  " (status " + std::to_string(r.exitStatus) + "): the job stays for one more attempt at the next start");
        Show(DoingText(c), -1, {screen_text::kTryAgainAtStart}, true, true);
        return After::Stop;
    }

    // Which image the job reads or writes, as its path on that partition.
    static std::string ImageLine(const bootjob::GhostCommand& c) {
        return std::string(screen_text::kImageLabel) + (c.mode == "pload" ? c.src.path : c.dst.path);
    }

    // The tool's refusal in plain words, from its error file's English.
    static std::string ToolRefusalText(const ToolResult& r) {
        const std::string e = LowerAscii(r.errorFile);
        if (!r.started) return screen_text::kToolDidNotStart;
        if (e.find("image") != std::string::npos) return screen_text::kImageUnreadable;
        if (e.find("identity") != std::string::npos || e.find("no partition") != std::string::npos ||
            e.find("not the job's") != std::string::npos)
            return screen_text::kTargetNotFound;
        if (e.find("bitlocker") != std::string::npos) return screen_text::kEncrypted;
        return screen_text::kToolRefused;
    }


    char LetterOf(const Where& w) const { return letterOf_.at({w.disk, w.partition}); }

    // Whether the drive's root holds the restore entry's job now; `setDrive` (mounted, or
    // nullptr) is the one at `setAt`, any other is mounted read-only to look.
    bool HoldsRestoreJob(Drive* setDrive, const Where& setAt, const Where& w) {
        const std::string job = RestoreJobPath();
        if (setDrive && w.disk == setAt.disk && w.partition == setAt.partition) return setDrive->Has(job);
        std::string why;
        auto v = MountPartition(disks_[w.disk].partitions[w.partition], false, why);
        if (!v) {
            log_.Line(std::string("cannot mount ") + LetterOf(w) + ": to look for " + kRestoreEntryJob + ": " + why);
            return false;
        }
        const bool holds = FindOnVolume(*v, job).has_value();
        if (!v->Close(why)) log_.Line(std::string("unmounting ") + LetterOf(w) + ": failed: " + why);
        return holds;
    }

    // A run that wrote (a backup) or took whole (a restore) the image the lasting restore entry
    // restores gives that entry's job the image's digest (bootjob::LoadsImage): the entry then
    // restores the image the last backup made, and a restore that brought back an older copy
    // of the entry's job (one captured before its digest was recorded) leaves it able to run.
    // The job is ghost.RV_ on the last drive from C to Z holding it after the run (only a
    // restore's target can have changed there). Line 1 is rewritten in the job file itself
    // (the same file, so its security descriptor stays; its attributes are put back); the
    // rest of the file is kept byte for byte. `setDrive` is the drive worked on, mounted, or
    // nullptr.
    void RecordImageDigest(Drive* setDrive, const Where& setAt, const bootjob::GhostCommand& done, const ToolResult& r) {
        if (bootjob::ToolEndOf(r.started, r.exitStatus) != bootjob::ToolEnd::Done) return;
        const bool dump = done.mode == "pdump";
        const bootjob::ImageFile image = bootjob::ImageOf(done, r.imageSha256);
        std::vector<Where> holders = restoreJobs_;
        if (!dump) {
            const auto target = Resolve(done.dst, done.noUsb);
            if (target && letterOf_.count({target->disk, target->partition})) {
                const auto same = [&](const Where& h) { return h.disk == target->disk && h.partition == target->partition; };
                holders.erase(std::remove_if(holders.begin(), holders.end(), same), holders.end());
                if (HoldsRestoreJob(setDrive, setAt, *target)) holders.push_back(*target);
            }
        }
        if (holders.empty()) return;
        const Where at =
            *std::max_element(holders.begin(), holders.end(), [&](const Where& x, const Where& y) { return LetterOf(x) < LetterOf(y); });
        const std::string name = std::string(1, LetterOf(at)) + ":" + RestoreJobPath();
        if (image.sha256.empty()) {
            log_.Line(std::string("the imaging tool gave no digest of the new image (") + kImageDigestFile + "); " + name +
                      " is left as it is");
            return;
        }
        std::unique_ptr<Volume> own;
        Volume* v = nullptr;
        if (setDrive && at.disk == setAt.disk && at.partition == setAt.partition) {
            v = &setDrive->volume();
        } else {
            std::string why;
            own = MountPartition(disks_[at.disk].partitions[at.partition], true, why);
            if (!own) {
                log_.Line("cannot mount " + name.substr(0, 2) + " read-write to give " + name + " the image's digest: " + why);
                return;
            }
            v = own.get();
        }
        const auto path = FindOnVolume(*v, RestoreJobPath());
        std::string bytes;
        if (!path || !v->Read(*path, bytes)) {
            log_.Line("cannot read " + name + ": " + v->LastError());
        } else {
            const std::size_t end = bytes.find('\n');
            std::string line = bytes.substr(0, end);
            const bool cr = !line.empty() && line.back() == '\r';
            if (cr) line.pop_back();
            const auto text = bootjob::Cp936ToUtf8(line);
            const auto load = text ? bootjob::ParseGhostCommand(*text) : std::nullopt;
            if (!load || !bootjob::LoadsImage(*load, image)) {
                if (dump) log_.Line(name + " restores another image than the backup wrote; it is left as it is");
            } else if (load->imageSha256 != image.sha256) {
                const std::string rewritten = bootjob::WithImageDigest(line, image.sha256) + (cr ? "\r" : "") +
                                              (end == std::string::npos ? "" : bytes.substr(end));
                const auto attributes = v->Attributes(*path);
                // A protected job is read-only; the write needs that bit off for a moment.
                if (attributes && (*attributes & kReadOnly)) v->SetAttributes(*path, *attributes & ~kReadOnly);
                const bool written = v->Write(*path, rewritten, false);
                const std::string writeWhy = v->LastError();
                if (attributes && !v->SetAttributes(*path, *attributes))
                    log_.Line("cannot put back the attributes of " + name + ": " + v->LastError());
                if (!written)
                    log_.Line("cannot write " + name + ": " + writeWhy);
                else if (dump)
                    log_.Line(name + " now names the new image's SHA-256 " + image.sha256);
                else
                    log_.Line(name + " now names the SHA-256 " + image.sha256 + " of the image just restored");
            }
        }
        std::string why;
        if (own && !own->Close(why)) log_.Line("unmounting " + name.substr(0, 2) + " failed: " + why);
    }

    void RestoreEntry(const Where& w) {
        auto drive = Open(w, true);
        if (!drive) {
            drive = Open(w, false);
            if (!drive) {
                log_.Line("restarting");
                return;
            }
            log_.Line("working on " + letter_ + " read-only: the job cannot be protected, nor the log written there");
        }
        drive->Flush();
        std::string jobPath;
        const auto job = ReadJob(*drive, jobPath);
        if (!job) {
            log_.Line("restarting");
            return;
        }
        const uint32_t a = drive->volume().Attributes(jobPath).value_or(0);
        if (drive->volume().SetAttributes(jobPath, a | kProtected))
            log_.Line("took " + letter_ + JobPath() + " as the job; it stays, protected");
        else
            log_.Line("took " + letter_ + JobPath() + " as the job; protecting it failed: " +
                      drive->volume().LastError());
        std::string why;
        std::vector<std::string> lines;
        const auto command = ParseJob(*job, lines, why);
        const std::string first = lines.empty() ? "" : lines[0];
        if (!command) {
            log_.Line("job refused: " + why + "; restarting");
            return;
        }
        Show(DoingText(*command), 0, {}, false, true, WorkOf(*command));
        const ToolResult r = RunTool(std::move(drive), first);
        auto again = MountAgain(w);
        if (bootjob::ToolEndOf(r.started, r.exitStatus) == bootjob::ToolEnd::Done)
            Show(screen_text::kDone, 100, {}, false, false, WorkOf(*command));
        else
            ShowTrouble(DoingText(*command), {ToolRefusalText(r), screen_text::kReturningToWindows});
        RecordImageDigest(again.get(), w, *command, r);
        LineTwo(lines);
    }

    // Runs the tool on line 1 with every volume unmounted (the drive's log written first).
    ToolResult RunTool(std::unique_ptr<Drive> drive, const std::string& first) {
        const auto args = bootjob::SplitDosArguments(bootjob::CommandTail(first));
        std::string shown;
        for (const auto& a : args) shown += " [" + a + "]";
        log_.Line("running the imaging tool with" + shown);
        drive->Close();
        drive.reset();
        const ToolResult r = machine_.RunImagingTool(args, first);
        result_.toolRan = r.started;
        result_.toolExitStatus = r.exitStatus;
        if (!r.started)
            log_.Line("the imaging tool did not start: " + r.why);
        else
            log_.Line("the imaging tool ended with status " + std::to_string(r.exitStatus));
        if (r.errorFileFound) {
            log_.Line("GHOSTERR.TXT:");
            std::string l;
            for (char c : r.errorFile + "\n") {
                if (c == '\n') {
                    if (!l.empty() && l.back() == '\r') l.pop_back();
                    if (!l.empty()) log_.Line("  " + l);
                    l.clear();
                } else {
                    l += c;
                }
            }
        }
        return r;
    }

    // The tool may have rewritten this very partition: what is there now, for the log and the
    // set's last steps; nullptr (logged) when it cannot be mounted.
    std::unique_ptr<Drive> MountAgain(const Where& w) {
        std::string why;
        auto v = MountPartition(disks_[w.disk].partitions[w.partition], true, why);
        if (!v) {
            log_.Line("cannot mount " + letter_ + " again: " + why);
            return nullptr;
        }
        return std::make_unique<Drive>(std::move(v), letter_, log_, LogPath());
    }

    void LineTwo(const std::vector<std::string>& lines) {
        const std::string second = lines.size() > 1 ? lines[1] : "";
        if (LowerAscii(second) == "restart")
            log_.Line("job line 2: restart; restarting");
        else
            log_.Line("job line 2 is \"" + second + "\", not restart; restarting anyway");
    }

    const BootRequest& request_;
    Machine& machine_;
    BootLog& log_;
    SetNames names_;
    std::vector<DiskInfo> disks_;
    std::vector<std::vector<Probe>> probes_;
    std::string letter_;
    std::map<std::pair<size_t, size_t>, char> letterOf_;  // the RAM disk's letters
    std::vector<Where> restoreJobs_;  // the drives holding ghost.RV_ when the PC started, C to Z
    bool uefi_ = false;  // a start through the firmware (qw.dir given)
    RunResult result_;
};

}  // namespace

RunResult RunBootSet(const BootRequest& request, Machine& machine, BootLog& log) {
    return Run(request, machine, log).Go();
}

}  // namespace qw::boottime
