#include "platform/sim/ramdisk_contract.h"

#include <fstream>

#include "bootjob/cp936.h"
#include "bootjob/drive_letters.h"
#include "bootjob/job_line.h"
#include "platform/api/file_ops.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

// A file in a partition's root, name matched ignoring case; nullopt when absent.
std::optional<fs::path> RootFile(const SimMachine& m, const SimPartition& p, const std::string& path) {
    const fs::path f = PathInVolume(m.VolumeFolder(p), path);
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) return std::nullopt;
    return f;
}

// The batch clears attributes before it deletes, so protection does not stop it.
bool Remove(const SimMachine& m, const SimPartition& p, const std::string& path) {
    const auto f = RootFile(m, p, path);
    if (!f) return false;
    std::error_code ec;
    fs::remove(*f, ec);
    ForgetAttributes(m, *f);
    return !ec;
}

bool Rename(const SimMachine& m, const SimPartition& p, const std::string& from, const std::string& to) {
    const auto f = RootFile(m, p, from);
    if (!f) return false;
    const fs::path target = f->parent_path() / fs::path(to).filename();
    const uint32_t a = StoredAttributes(m, *f);
    std::error_code ec;
    fs::rename(*f, target, ec);
    if (ec) return false;
    ForgetAttributes(m, *f);
    StoreAttributes(m, target, a);
    return true;
}

// C to Z, the last drive whose root holds the file.
const SimPartition* LastDriveHolding(const SimMachine& m, const std::map<char, const SimPartition*>& letters,
                                     const std::string& file, char& letter) {
    const SimPartition* found = nullptr;
    for (const auto& [l, p] : letters)
        if (RootFile(m, *p, "\\" + file)) {
            found = p;
            letter = l;
        }
    return found;
}

void RunJob(const SimMachine& m, const std::string& jobBytes, BootReport& report) {
    // Read as the boot-time runner reads it: code page 936 into UTF-8 before anything else,
    // and a job that is no such text refused whole.
    std::string why;
    const auto text = bootjob::Cp936ToUtf8(jobBytes, &why);
    if (!text) {
        report.steps.push_back("RAM disk: the job is refused, it is no code page 936 text: " + why +
                               "; the RAM disk restarts");
        report.restartsAgain = true;
        return;
    }
    const std::vector<std::string> lines = bootjob::JobLines(*text);
    if (lines.empty()) {
        report.steps.push_back("ghost.bat is empty; the RAM disk stays at its DOS prompt");
        report.failure = "the RAM disk's DOS prompt (empty job)";
        return;
    }
    report.jobLine = lines[0];
    report.steps.push_back("ghost.bat line 1: " + lines[0]);
    const GhostRun g = RunGhostLine(m, lines[0]);
    report.steps.push_back(g.summary);
    report.cloneDone = g.succeeded;
    if (g.waits) {
        report.failure = g.summary;
        return;
    }
    if (g.started && !g.succeeded) {
        report.ghostError = g.errorText;
        report.steps.push_back("GHOSTERR.TXT written in the RAM disk: " + g.errorText);
    }
    if (g.succeeded && ParseGhostCommand(lines[0])->reboot) {
        report.steps.push_back("the imaging tool restarts the PC (-rb)");
        report.restartsAgain = true;
        return;
    }
    const std::string second = lines.size() > 1 ? lines[1] : "";
    if (ToLowerAscii(second) == "restart") {
        report.steps.push_back("ghost.bat line 2: restart");
        report.restartsAgain = true;
    } else {
        report.steps.push_back(second.empty() ? "ghost.bat has no second line"
                                              : "DOS: Bad command or file name: " + second);
        report.failure = "the RAM disk's DOS prompt after the job";
    }
}

void OneShot(SimMachine& m, BootReport& report) {
    const auto letters = DosDriveLetters(m);
    char letter = 0;
    const SimPartition* p = LastDriveHolding(m, letters, "Novari.ima", letter);
    if (!p) {
        report.steps.push_back(
            "RAM disk: no drive from C to Z holds Novari.ima; no job; it shows its menu and restarts");
        report.restartsAgain = true;
        return;
    }
    const std::string drive = std::string(1, letter) + ":";
    report.steps.push_back("RAM disk: Novari.ima found on " + drive + " = " + PartitionName(*p));
    // Without a job the one-time boot is still used up: the old boot path comes back and
    // the set's files go, so the PC does not start the RAM disk again.
    const auto job = RootFile(m, *p, "\\ghost.ba_");
    std::string jobBytes;
    if (job) {
        jobBytes = ReadHostFile(*job);
        Remove(m, *p, "\\ghost.ba_");
        report.steps.push_back("RAM disk: ghost.ba_ taken as ghost.bat and deleted from " + drive);
    } else {
        report.steps.push_back("RAM disk: " + drive + " holds no ghost.ba_; no job");
    }
    // A folder in the way (boot.ini or \Boot\BCD) makes DOS's del and ren fail: the copy stays.
    if (RootFile(m, *p, "\\boot.in_")) {
        Remove(m, *p, "\\boot.ini");
        if (Rename(m, *p, "\\boot.in_", "boot.ini")) {
            const fs::path ini = *RootFile(m, *p, "\\boot.ini");
            StoreAttributes(m, ini, StoredAttributes(m, ini) | kAttrProtected);
            report.steps.push_back("RAM disk: boot.in_ put back as boot.ini (read-only, hidden, system)");
        } else {
            report.steps.push_back("RAM disk: boot.in_ cannot be renamed to boot.ini; it stays as it is");
        }
    }
    if (RootFile(m, *p, "\\Boot\\BCD_")) {
        Remove(m, *p, "\\Boot\\BCD");
        report.steps.push_back(Rename(m, *p, "\\Boot\\BCD_", "BCD")
                                   ? "RAM disk: \\Boot\\BCD_ put back as \\Boot\\BCD"
                                   : "RAM disk: \\Boot\\BCD_ cannot be renamed to BCD; it stays as it is");
    }
    for (const char* f : {"Novari.ima", "NVLDR", "NVLDR.mbr"})
        if (Remove(m, *p, std::string("\\") + f))
            report.steps.push_back(std::string("RAM disk: deleted ") + drive + "\\" + f);
    if (!job) {
        report.steps.push_back("RAM disk: no job; it restarts into the old boot path");
        report.restartsAgain = true;
        return;
    }
    for (const char* f : {"bootlog.txt", "hiberfil.sys", "pagefile.sys"})
        if (Remove(m, *p, std::string("\\") + f))
            report.steps.push_back(std::string("RAM disk: deleted ") + drive + "\\" + f);
    RunJob(m, jobBytes, report);
}

void RestoreEntry(SimMachine& m, BootReport& report) {
    const auto letters = DosDriveLetters(m);
    char letter = 0;
    const SimPartition* p = LastDriveHolding(m, letters, "RV.ima", letter);
    if (!p) {
        report.steps.push_back("RAM disk: no drive from C to Z holds RV.ima; no job; it shows its menu and restarts");
        report.restartsAgain = true;
        return;
    }
    const std::string drive = std::string(1, letter) + ":";
    report.steps.push_back("RAM disk: RV.ima found on " + drive + " = " + PartitionName(*p));
    const auto job = RootFile(m, *p, "\\ghost.RV_");
    if (!job) {
        report.steps.push_back("RAM disk: " + drive + " holds no ghost.RV_; no job; it shows its menu and restarts");
        report.restartsAgain = true;
        return;
    }
    StoreAttributes(m, *job, StoredAttributes(m, *job) | kAttrProtected);
    report.steps.push_back("RAM disk: ghost.RV_ taken as ghost.bat; it stays on " + drive + " protected");
    RunJob(m, ReadHostFile(*job), report);
}

}  // namespace

std::map<char, const SimPartition*> DosDriveLetters(const SimMachine& m) {
    // The shared rule over the disks in BIOS order; every simulated file system mounts.
    const auto order = BiosDiskOrder(m);
    std::vector<std::vector<const SimPartition*>> parts;
    std::vector<bootjob::LetterDisk> disks;
    for (const SimDisk* d : order) {
        parts.push_back(PartitionsOnDisk(*d));
        bootjob::LetterDisk disk;
        disk.usb = d->bus == "usb";
        for (const SimPartition* p : parts.back()) disk.partitions.push_back({p->letter, true});
        disks.push_back(disk);
    }
    std::map<char, const SimPartition*> letters;
    for (const auto& [l, at] : bootjob::DosDriveLetters(disks)) letters[l] = parts[at.disk][at.partition];
    return letters;
}

void RunRamDisk(SimMachine& m, const std::string& kind, BootReport& report) {
    report.outcome = BootOutcome::RamDisk;
    report.ramDisk = kind;
    std::string mounts = "RAM disk: DOS mounts";
    for (const auto& [l, p] : DosDriveLetters(m)) mounts += std::string(" ") + l + ":=" + p->volumeId;
    report.steps.push_back(mounts);
    if (kind == "one-shot")
        OneShot(m, report);
    else
        RestoreEntry(m, report);
}

}  // namespace qw::sim
