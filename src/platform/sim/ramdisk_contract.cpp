#include "platform/sim/ramdisk_contract.h"

#include <fstream>

#include "bootjob/cp936.h"
#include "bootjob/drive_letters.h"
#include "bootjob/job_attempts.h"
#include "bootjob/job_line.h"
#include "bootjob/job_targets.h"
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

// The job's lines, read as the boot-time runner reads them: code page 936 into UTF-8 before
// anything else; a job that is no such text is refused whole (nullopt, the step reported).
std::optional<std::vector<std::string>> LinesOf(const std::string& jobBytes, BootReport& report) {
    std::string why;
    const auto text = bootjob::Cp936ToUtf8(jobBytes, &why);
    if (!text) {
        report.steps.push_back("RAM disk: the job is refused, it is no code page 936 text: " + why +
                               "; the RAM disk restarts");
        report.restartsAgain = true;
        return std::nullopt;
    }
    return bootjob::JobLines(*text);
}

// Line 1 through the imaging tool; false when the start ends there (the DOS prompt, a
// question on the screen, the power gone).
bool RunLineOne(const SimMachine& m, const std::vector<std::string>& lines, ToolEnding ending, BootReport& report,
                GhostRun& g) {
    if (lines.empty()) {
        report.steps.push_back("ghost.bat is empty; the RAM disk stays at its DOS prompt");
        report.failure = "the RAM disk's DOS prompt (empty job)";
        return false;
    }
    report.jobLine = lines[0];
    report.steps.push_back("ghost.bat line 1: " + lines[0]);
    g = RunGhostLine(m, lines[0], ending);
    report.steps.push_back(g.summary);
    report.cloneDone = g.succeeded;
    if (g.powerCut) {
        report.powerCut = true;
        report.failure = "the PC is off: the power went off while the imaging tool ran";
        return false;
    }
    if (g.waits) {
        report.failure = g.summary;
        return false;
    }
    if (g.started && !g.succeeded) {
        report.ghostError = g.errorText;
        report.steps.push_back("GHOSTERR.TXT written in the RAM disk: " + g.errorText);
    }
    return true;
}

// After line 1: the tool's -rb or line 2 restarts the PC.
void RunLineTwo(const std::vector<std::string>& lines, const GhostRun& g, BootReport& report) {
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

GhostRun RunJob(const SimMachine& m, const std::string& jobBytes, BootReport& report) {
    GhostRun g;
    const auto lines = LinesOf(jobBytes, report);
    if (!lines) return g;
    if (RunLineOne(m, *lines, ToolEnding::AsItGoes, report, g)) RunLineTwo(*lines, g, report);
    return g;
}

// The one-shot set's boot path back and its files gone.
void PutBackBootPath(SimMachine& m, const SimPartition& p, const std::string& drive, BootReport& report) {
    // A folder in the way (boot.ini or \Boot\BCD) makes DOS's del and ren fail: the copy stays.
    if (RootFile(m, p, "\\boot.in_")) {
        Remove(m, p, "\\boot.ini");
        if (Rename(m, p, "\\boot.in_", "boot.ini")) {
            const fs::path ini = *RootFile(m, p, "\\boot.ini");
            StoreAttributes(m, ini, StoredAttributes(m, ini) | kAttrProtected);
            report.steps.push_back("RAM disk: boot.in_ put back as boot.ini (read-only, hidden, system)");
        } else {
            report.steps.push_back("RAM disk: boot.in_ cannot be renamed to boot.ini; it stays as it is");
        }
    }
    if (RootFile(m, p, "\\Boot\\BCD_")) {
        Remove(m, p, "\\Boot\\BCD");
        report.steps.push_back(Rename(m, p, "\\Boot\\BCD_", "BCD")
                                   ? "RAM disk: \\Boot\\BCD_ put back as \\Boot\\BCD"
                                   : "RAM disk: \\Boot\\BCD_ cannot be renamed to BCD; it stays as it is");
    }
    for (const char* f : {"Novari.ima", "NVLDR", "NVLDR.mbr"})
        if (Remove(m, p, std::string("\\") + f)) report.steps.push_back(std::string("RAM disk: deleted ") + drive + "\\" + f);
}

// The job and its marker deleted, then the boot path back.
void EndJob(SimMachine& m, const SimPartition& p, const std::string& drive, BootReport& report) {
    for (const std::string f : {"ghost.ba_", bootjob::kAttemptFile})
        if (Remove(m, p, "\\" + f)) report.steps.push_back("RAM disk: deleted " + drive + "\\" + f);
    PutBackBootPath(m, p, drive, report);
}

void DeleteOldFiles(SimMachine& m, const SimPartition& p, const std::string& drive, BootReport& report) {
    for (const char* f : {"bootlog.txt", "hiberfil.sys", "pagefile.sys"})
        if (Remove(m, p, std::string("\\") + f)) report.steps.push_back(std::string("RAM disk: deleted ") + drive + "\\" + f);
}

std::string TargetText(const GhostCommand& c) {
    const std::string numbers = std::to_string(c.dst.disk) + ":" + std::to_string(c.dst.partition);
    return c.mode == "pload" ? "partition " + numbers : "the image " + numbers + c.dst.path;
}

void GiveUp(SimMachine& m, const SimPartition& p, const std::string& drive, const GhostCommand& c, BootReport& report) {
    const bool restore = c.mode == "pload";
    report.steps.push_back(std::string("RAM disk: the ") + (restore ? "restore" : "backup") +
                           " did not finish twice; " +
                           (restore ? TargetText(c) + " may be incomplete" : "the old " + TargetText(c).substr(4) + " is kept") +
                           "; the job is given up and the old boot menu is back");
    EndJob(m, p, drive, report);
}

// A run that wrote or took whole the image the lasting restore entry restores gives that
// entry's job the image's digest (bootjob::LoadsImage).
void RecordImageDigest(SimMachine& m, const GhostCommand& done, const GhostRun& g, BootReport& report) {
    if (!g.succeeded) return;
    const bootjob::ImageFile image = bootjob::ImageOf(done, g.imageSha256);
    if (image.sha256.empty()) return;
    char letter = 0;
    const SimPartition* p = LastDriveHolding(m, DosDriveLetters(m), "ghost.RV_", letter);
    const auto job = p ? RootFile(m, *p, "\\ghost.RV_") : std::nullopt;
    if (!job) return;
    const std::string bytes = ReadHostFile(*job);
    const auto end = bytes.find('\n');
    std::string line = bytes.substr(0, end);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    const auto text = bootjob::Cp936ToUtf8(line);
    const auto load = text ? ParseGhostCommand(*text) : std::nullopt;
    if (!load || !bootjob::LoadsImage(*load, image) || load->imageSha256 == image.sha256) return;
    const std::string rewritten =
        bootjob::WithImageDigest(line, image.sha256) + (cr ? "\r" : "") + (end == std::string::npos ? "" : bytes.substr(end));
    const uint32_t attributes = StoredAttributes(m, *job);
    std::ofstream(*job, std::ios::binary | std::ios::trunc) << rewritten;
    StoreAttributes(m, *job, attributes);
    report.steps.push_back(std::string("RAM disk: ") + letter + ":\\ghost.RV_ now names the digest of the image " +
                           (done.mode == "pdump" ? "the backup wrote" : "just restored"));
}

// The job and the boot path to the RAM disk stay until the imaging tool has finished; the
// marker beside the job counts the attempts (bootjob/job_attempts.h), as the boot-time runner
// does.
void OneShot(SimMachine& m, BootReport& report, ToolEnding ending) {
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
    const auto marker = RootFile(m, *p, std::string("\\") + bootjob::kAttemptFile);
    const int previous = marker ? bootjob::AttemptOf(ReadHostFile(*marker)) : 0;
    // Without a job the one-time boot is still used up: the old boot path comes back and
    // the set's files go, so the PC does not start the RAM disk again.
    const auto job = RootFile(m, *p, "\\ghost.ba_");
    if (!job) {
        report.steps.push_back("RAM disk: " + drive + " holds no ghost.ba_; no job");
        if (marker && Remove(m, *p, std::string("\\") + bootjob::kAttemptFile))
            report.steps.push_back("RAM disk: deleted " + drive + "\\" + bootjob::kAttemptFile + ", which belonged to no job");
        PutBackBootPath(m, *p, drive, report);
        report.steps.push_back("RAM disk: no job; it restarts into the old boot path");
        report.restartsAgain = true;
        return;
    }
    const std::string jobBytes = ReadHostFile(*job);
    // Bytes that are no code page 936 text go as a line that is no command (RunJob refuses them).
    const auto text = bootjob::Cp936ToUtf8(jobBytes);
    const std::vector<std::string> lines = text ? bootjob::JobLines(*text) : std::vector<std::string>{};
    const auto command = lines.empty() ? std::nullopt : ParseGhostCommand(lines[0]);
    const SimPartition* source = nullptr;
    if (command && command->mode == "pdump") {
        const std::string ref = GhostRefOf(m, *p, command->noUsb);
        if (ref == std::to_string(command->src.disk) + ":" + std::to_string(command->src.partition)) source = p;
    }
    // A line the tool will not finish on its own, or a backup of this very drive (its image
    // must not hold the set): the set goes first, and such a job is not run again.
    if (!command || !command->sure || source) {
        report.steps.push_back("RAM disk: ghost.ba_ taken as ghost.bat" +
                               std::string(source ? "; the backup dumps " + drive + " itself, which holds the set" : ""));
        EndJob(m, *p, drive, report);
        DeleteOldFiles(m, *p, drive, report);
        const GhostRun g = RunJob(m, jobBytes, report);
        if (command) RecordImageDigest(m, *command, g, report);
        return;
    }
    if (previous) {
        report.steps.push_back("RAM disk: " + std::string(bootjob::kAttemptFile) + " says attempt " +
                               std::to_string(previous) + ": the previous run of this job did not finish");
        if (previous >= bootjob::kMaxAttempts) {
            GiveUp(m, *p, drive, *command, report);
            report.restartsAgain = true;
            return;
        }
    }
    const int attempt = previous + 1;
    const fs::path markerFile = PathInVolume(m.VolumeFolder(*p), std::string("\\") + bootjob::kAttemptFile);
    {
        std::ofstream out(markerFile, std::ios::binary | std::ios::trunc);
        out << bootjob::AttemptText(attempt);
    }
    StoreAttributes(m, markerFile, kAttrArchive);
    report.steps.push_back("RAM disk: ghost.ba_ taken as ghost.bat; it stays until the imaging tool has finished; " +
                           std::string(bootjob::kAttemptFile) + " says attempt " + std::to_string(attempt));
    DeleteOldFiles(m, *p, drive, report);
    GhostRun g;
    if (!RunLineOne(m, lines, ending, report, g)) return;
    if (!RootFile(m, *p, "\\ghost.ba_")) {
        report.steps.push_back("RAM disk: " + drive + "\\ghost.ba_ is gone: the imaging tool rewrote " + drive);
    } else {
        switch (bootjob::ToolEndOf(g.started, g.exitStatus)) {
            case bootjob::ToolEnd::Done:
                report.steps.push_back("RAM disk: the job is done");
                RecordImageDigest(m, *command, g, report);
                EndJob(m, *p, drive, report);
                break;
            case bootjob::ToolEnd::Untouched:
                report.steps.push_back("RAM disk: the imaging tool failed before it touched " + TargetText(*command) +
                                       ": the job is dropped and the old boot path is back");
                EndJob(m, *p, drive, report);
                break;
            case bootjob::ToolEnd::Unfinished:
                if (attempt >= bootjob::kMaxAttempts)
                    GiveUp(m, *p, drive, *command, report);
                else
                    report.steps.push_back("RAM disk: the imaging tool stopped after it began writing " +
                                           TargetText(*command) + ": the job stays for one more attempt");
                break;
        }
    }
    RunLineTwo(lines, g, report);
}

void RestoreEntry(SimMachine& m, BootReport& report, ToolEnding ending) {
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
    const auto lines = LinesOf(ReadHostFile(*job), report);
    if (!lines) return;
    GhostRun g;
    if (!RunLineOne(m, *lines, ending, report, g)) return;
    if (const auto command = ParseGhostCommand((*lines)[0])) RecordImageDigest(m, *command, g, report);
    RunLineTwo(*lines, g, report);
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

void RunRamDisk(SimMachine& m, const std::string& kind, BootReport& report, ToolEnding toolEnding) {
    report.outcome = BootOutcome::RamDisk;
    report.ramDisk = kind;
    std::string mounts = "RAM disk: DOS mounts";
    for (const auto& [l, p] : DosDriveLetters(m)) mounts += std::string(" ") + l + ":=" + p->volumeId;
    report.steps.push_back(mounts);
    if (kind == "one-shot")
        OneShot(m, report, toolEnding);
    else
        RestoreEntry(m, report, toolEnding);
}

}  // namespace qw::sim
