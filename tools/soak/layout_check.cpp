#include "layout_check.h"

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "app/startup.h"
#include "app/sys_fun.h"
#include "bootjob/in_place.h"
#include "bootjob/uefi_names.h"
#include "deploy/cancel_staging.h"
#include "deploy/staging.h"
#include "platform/api/file_ops.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/fault_platform.h"
#include "platform/sim/sim_firmware.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_image.h"
#include "platform/sim/sim_platform.h"
#include "util/text.h"

namespace qw::soak {

namespace fs = std::filesystem;

namespace {

// One way to make a step fail. The name is more than a label: it goes into the trace and the
// refusal counts, and Stage compares it with "delete refused".
struct Fault {
    const char* name;
    std::function<void(sim::Faults&)> set;
};

// One fault per step at most: each makes one call of a staging fail, as a full disk, a
// locked file, a refusing editor or a missing payload would.
const std::vector<Fault>& Faults() {
    // Step::fault is an index into this list and ScenariosFor draws it below FaultCount(), so
    // adding, removing or moving an entry changes which faults a given layout number plays.
    static const std::vector<Fault> faults = {
        {"RAM-disk image not written", [](sim::Faults& f) { f.failWriteFile = {"Novari.ima", "RV.ima"}; }},
        {"loader not written", [](sim::Faults& f) { f.failWriteFile = {"nvldr", "rvldr"}; }},
        {"boot-sector file not written", [](sim::Faults& f) { f.failWriteFile = {".mbr"}; }},
        {"job file not written", [](sim::Faults& f) { f.failWriteFile = {"Ghost.ba_", "Ghost.RV_"}; }},
        {"editor not written", [](sim::Faults& f) { f.failWriteFile = {"BCDEdit.exe"}; }},
        {"MBR tool not written", [](sim::Faults& f) { f.failWriteFile = {"DSPT.EXE"}; }},
        {"boot.ini copy refused", [](sim::Faults& f) { f.failCopyFile = {"boot.in_", "boot.rv"}; }},
        {"job file move refused", [](sim::Faults& f) { f.failCopyFile = {"Ghost.ba_", "Ghost.RV_"}; }},
        {"image copy refused", [](sim::Faults& f) { f.failCopyFile = {".gho"}; }},
        {"boot.ini write refused", [](sim::Faults& f) { f.failWriteProfileString = {"boot"}; }},
        {"attributes refused", [](sim::Faults& f) { f.failSetAttributes = {"boot.ini", "nvldr", "Ghost"}; }},
        {"delete refused", [](sim::Faults& f) { f.failDeleteFile = {"Ghost", "BCD"}; }},
        {"editor export fails", [](sim::Faults& f) { f.fakeRun = {{"/export", 1}}; }},
        {"editor create fails", [](sim::Faults& f) { f.fakeRun = {{"/create", 1}}; }},
        {"editor path fails", [](sim::Faults& f) { f.fakeRun = {{" path \\", 1}}; }},
        {"editor menu order fails", [](sim::Faults& f) { f.fakeRun = {{"/displayorder", 1}}; }},
        {"editor timeout fails", [](sim::Faults& f) { f.fakeRun = {{"/timeout", 1}}; }},
        {"editor default fails", [](sim::Faults& f) { f.fakeRun = {{"/default", 1}}; }},
        {"editor device fails", [](sim::Faults& f) { f.fakeRun = {{"device partition=", 1}}; }},
        {"editor does nothing", [](sim::Faults& f) { f.fakeRun = {{"BCDEdit", 0}}; }},
        {"editor import fails", [](sim::Faults& f) { f.fakeRun = {{"/import", 1}, {"device partition=", 1}}; }},
        {"editor cannot start", [](sim::Faults& f) { f.failStart = {"BCDEdit"}; }},
        {"MBR tool cannot start", [](sim::Faults& f) { f.failStart = {"DSPT"}; }},
        {"temporary letter ignored", [](sim::Faults& f) { f.ignoreDefineDosDevice = true; }},
        {"no free letter", [](sim::Faults& f) { f.everyLetterInUse = true; }},
        {"physical drives silent", [](sim::Faults& f) { f.physicalDrivesSilent = true; }},
        {"one-shot payloads missing", [](sim::Faults& f) { f.hideResources = {{"nt5", "ldr"}, {"nt6", "mbr"}}; }},
        {"restore-entry payloads missing", [](sim::Faults& f) { f.hideResources = {{"pld", "ima"}}; }},
        {"editor payload missing", [](sim::Faults& f) { f.hideResources = {{"nt6", "edi"}}; }},
        {"TEMP unset", [](sim::Faults& f) { f.unsetEnvironment = {"TEMP"}; }},
    };
    return faults;
}

const char* FlowName(Flow f) {
    switch (f) {
        case Flow::Reinstall:
            return "reinstall";
        case Flow::Restore:
            return "restore";
        case Flow::Backup:
            return "backup";
        case Flow::RestoreEntry:
            return "restore-entry";
        case Flow::Cancel:
            return "cancel";
    }
    return "?";
}

bool OneTime(Flow f) { return f != Flow::RestoreEntry; }

// Files of one volume: lower-cased path -> bytes ("<folder>" for folders).
using VolumeFiles = std::map<std::string, std::string>;

// Keys get a leading backslash and lower case, so Boot\BCD becomes \boot\bcd; the name lists below
// are written in that form and would not match otherwise. Attributes are left out, as the
// comparisons made with these maps are about contents.
VolumeFiles FilesOf(const sim::ImagePartition& content) {
    VolumeFiles out;
    for (const auto& e : content.entries) out[ToLowerAscii("\\" + e.path)] = e.folder ? "<folder>" : e.bytes;
    return out;
}

// Every volume by its id.
std::map<std::string, VolumeFiles> AllFiles(const sim::SimMachine& m) {
    std::map<std::string, VolumeFiles> out;
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions) out[p.volumeId] = FilesOf(sim::CaptureVolume(m, p));
    return out;
}

// What a refusal said, without the figures, drive letters and file names that vary from PC to PC.
std::string ReasonKey(const std::string& said) {
    if (said.rfind(stage_text::kFilesNotRestored, 0) == 0) return std::string(stage_text::kFilesNotRestored) + " ...";
    std::string key;
    for (size_t i = 0; i < said.size(); ++i) {
        const bool digit = said[i] >= '0' && said[i] <= '9';
        const bool drive = said[i] >= 'A' && said[i] <= 'Z' && i + 1 < said.size() && said[i + 1] == ':';
        if (drive) key += 'X';
        else if (!digit) key += said[i];
        else if (i == 0 || said[i - 1] < '0' || said[i - 1] > '9') key += 'N';
    }
    // A list of drives ("X:、X:") is one.
    for (size_t at; (at = key.find("X:、X:")) != std::string::npos;) key.erase(at, std::string("X:、").size());
    return key;
}

// Every volume with attributes: a refusal must leave even those as they were.
// What a load in place leaves on its partition: the root entries it keeps as they were, and
// beside them the image's entries it applies (bootjob/in_place.h).
VolumeFiles InPlaceResult(const VolumeFiles& before, const VolumeFiles& image) {
    const auto rootName = [](const std::string& path) {
        const std::string rest = path.substr(1);
        return rest.substr(0, rest.find('\\'));
    };
    VolumeFiles out;
    std::set<std::string> kept;
    for (const auto& [path, bytes] : before)
        if (bootjob::KeptInPlace(rootName(path))) {
            out[path] = bytes;
            kept.insert(rootName(path));
        }
    for (const auto& [path, bytes] : image)
        if (bootjob::AppliedInPlace(rootName(path), kept.count(rootName(path)) > 0)) out[path] = bytes;
    return out;
}

// Every file with its attributes and bytes, the temporary letters, and the firmware's variables.
std::string ExactState(sim::SimMachine& m) {
    std::string out;
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions)
            for (const auto& e : sim::CaptureVolume(m, p).entries)
                out += p.volumeId + "\\" + e.path + " " + std::to_string(e.attributes) + " " + e.bytes + "\n";
    for (const auto& [letter, target] : m.TempLetters()) out += std::string("letter ") + letter + "=" + target + "\n";
    sim::SimFirmware firmware(m);
    for (const auto& [guid, name] : firmware.Names()) {
        const FirmwareRead r = firmware.Read(name, guid);
        out += "efi " + guid + " " + name + " " + std::to_string(r.value.attributes) + " " + r.value.bytes + "\n";
    }
    return out;
}

const std::vector<std::string>& StagingLeftovers() {
    static const std::vector<std::string> names = {"\\novari.ima", "\\nvldr",     "\\nvldr.mbr",      "\\ghost.ba_",
                                                   "\\ghost.try",  "\\boot.in_",  "\\boot\\bcd_", "\\boot\\bcd.qw_",
                                                   "\\efi\\qingwei\\once"};
    return names;
}

// Files a finished staging may leave or change for good: the lasting entry's set and its
// boot.ini copy; the boot configuration is checked on its own. The editor, the MBR tool and
// the editor's export may stay in TEMP when a delete fails: the tools' bytes are checked
// before every run, and an export that cannot be deleted first is never taken for a new one.
// The RAM system appends its log to qwboot.log in the root of the drive it worked on (on a
// UEFI PC in the program's folder on the ESP, which stays for it). On UEFI the lasting entry's
// set lies in its own folder, behind the empty \boot\grub the staging may have made for it.
bool Ignored(const std::string& path, bool entryStaged) {
    static const std::vector<std::string> always = {"\\boot\\bcd", "\\boot.ini", "\\temp\\bcdedit.exe",
                                                    "\\temp\\dspt.exe", "\\temp\\qwbcd.tmp", "\\qwboot.log",
                                                    "\\efi\\qingwei", "\\efi\\qingwei\\qwboot.log"};
    static const std::vector<std::string> entry = {"\\rv.ima", "\\rvldr", "\\rvldr.mbr", "\\ghost.rv_", "\\boot.rv",
                                                   "\\efi\\qingwei\\grub-guard", "\\boot", "\\boot\\grub"};
    for (const auto& a : always)
        if (path == a) return true;
    if (entryStaged && (path == "\\efi\\qingwei\\rv" || path.rfind("\\efi\\qingwei\\rv\\", 0) == 0)) return true;
    // The staging record and its copies stay until the program next looks and finds them settled.
    if (path.rfind("\\qwghost\\qwstage", 0) == 0) return true;
    if (entryStaged)
        for (const auto& e : entry)
            if (path == e) return true;
    return false;
}

// A reinstall from a CD or USB disk leaves its copy of the image on the work drive.
bool MayAppear(const std::string& path) { return path.rfind("\\qwghost\\system\\image-", 0) == 0; }

// Two passes: the first finds files gone or changed, the second those that are new. With a and b
// expected and a and c found, it reports "b is gone" and "c appeared". `volume` is just the text
// put in front of the path.
std::vector<std::string> Differences(const VolumeFiles& expected, const VolumeFiles& actual, bool entryStaged,
                                     const std::string& volume) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : expected) {
        if (Ignored(path, entryStaged)) continue;
        const auto it = actual.find(path);
        if (it == actual.end())
            out.push_back(volume + path + " is gone");
        else if (it->second != bytes)
            out.push_back(volume + path + " changed");
    }
    // MayAppear excuses a new file here and not in the pass above, so an image copy that was there
    // before must keep its bytes.
    for (const auto& [path, bytes] : actual)
        if (!Ignored(path, entryStaged) && !MayAppear(path) && !expected.count(path))
            out.push_back(volume + path + " appeared");
    return out;
}

// The boot menu without what the lasting entry adds or changes.
// On UEFI the entry is a firmware entry of its own description at the end of BootOrder.
std::vector<std::string> MenuWithoutEntry(const std::vector<std::string>& lines, const std::string& entryTitle) {
    std::vector<std::string> out;
    const std::string firmwareEntry = std::string("\"") + bootjob::kUefiRestoreEntry.description + "\"";
    std::vector<std::string> numbers;
    for (const auto& l : lines)
        if (l.rfind("firmware: Boot", 0) == 0 && l.find(firmwareEntry) != std::string::npos && l.size() > 18)
            numbers.push_back(l.substr(14, 4));
    for (auto l : lines) {
        if (l.find(firmwareEntry) != std::string::npos) continue;
        if (l.rfind("firmware: BootOrder", 0) == 0)
            for (const auto& n : numbers)
                if (const auto at = l.rfind(" " + n); at != std::string::npos && at + 5 == l.size()) l.erase(at);
        if (l.find(entryTitle) == std::string::npos && l.find("rvldr") == std::string::npos &&
            l.find("timeout") == std::string::npos && l.find("{B3CA8E0F-B903-4D4D-BB12-69359F196E95}") == std::string::npos)
            out.push_back(l);
    }
    return out;
}

class Run {
public:
    Run(const Layout& layout, const Scenario& scenario, const fs::path& dir)
        : layout_(layout), scenario_(scenario), dir_(dir) {}

    ScenarioResult Play() {
        result_.scenario = scenario_.Text();
        if (!Build()) return result_;
        for (size_t i = 0; i < scenario_.steps.size(); ++i) Stage(i);
        BootAndCheck();
        return result_;
    }

private:
    void Violation(const std::string& what) { result_.violations.push_back(what); }
    void Note(const std::string& line) { result_.trace += line + "\n"; }

    bool Build() {
        std::error_code ec;
        // Soak uses one folder for all its scenarios, so what the last one left has to go before a
        // new machine is created there.
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_);
        const fs::path profile = dir_ / "profile.json";
        // The unnamed stream closes at the end of this statement, so the profile is written out
        // before Create reads it.
        std::ofstream(profile, std::ios::binary) << layout_.profileJson;
        try {
            m_ = std::make_unique<sim::SimMachine>(sim::SimMachine::Create(profile, dir_ / "pc"));
        } catch (const std::exception& e) {
            Violation(std::string("the simulated PC refused the generated layout: ") + e.what());
            return false;
        }
        // May be null. PutImage and BootAndCheck then return at once, and such a layout is tested
        // just by its staging steps.
        windows_ = m_->WindowsPartition();
        if (layout_.bootIniAttributes && m_->ActivePartition()) {
            const fs::path ini = sim::PathInVolume(m_->VolumeFolder(*m_->ActivePartition()), "\\boot.ini");
            if (fs::exists(ini)) sim::StoreAttributes(*m_, ini, layout_.bootIniAttributes);
        }
        sp_ = std::make_unique<sim::SimPlatform>(*m_);
        (void)RunStartup(sp_->platform(), state_, "http://srv.test");
        // The images the steps use: the Windows partition as it is now plus a marker, so a
        // load shows which image went where.
        for (size_t i = 0; i < scenario_.steps.size(); ++i) {
            // Both branches add one path, so images_ has an entry per step and images_[i] belongs
            // to step i. Step 1 from drive D, for example, gets D:\QWGhost\System\image-1.gho with
            // marker-1.txt inside.
            const Step& s = scenario_.steps[i];
            if (s.flow == Flow::Reinstall || s.flow == Flow::Restore) {
                const std::string folder = std::string(1, s.imageDrive) + ":\\QWGhost\\System";
                const std::string name = "image-" + std::to_string(i) + ".gho";
                PutImage(folder, name, "marker-" + std::to_string(i) + ".txt");
                images_.push_back(folder + "\\" + name);
            } else {
                images_.push_back(state_.SystemBakImage);
                if (s.flow == Flow::RestoreEntry) PutImage(FolderPartOf(state_.SystemBakImage), "QWOSBAK.GHO", "entry.txt");
            }
        }
        // Taken after the images were put down, so that these count as files of the PC and not as
        // something that appeared.
        before_ = AllFiles(*m_);
        menuBefore_ = sim::BootConfigLines(*m_);
        return true;
    }

    static std::string FolderPartOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

    void PutImage(const std::string& folder, const std::string& name, const std::string& marker) {
        if (!windows_) return;
        sim::SimImage image;
        // The capture is of the Windows partition as it is at this moment, so an image put on that
        // partition earlier is inside the later ones.
        image.partitions.push_back(sim::CaptureVolume(*m_, *windows_));
        image.partitions[0].entries.push_back({marker, false, kAttrArchive, "from the image"});
        const std::string bytes = sim::SerializeImage(image);
        if (const auto disc = m_->MediaFolder(folder[0])) {
            const fs::path host = *disc / "QWGhost" / "System" / name;
            fs::create_directories(host.parent_path());
            std::ofstream(host, std::ios::binary) << bytes;
            return;
        }
        Platform& p = sp_->platform();
        (void)p.files.CreateFolders(folder);
        (void)p.fileOps.WriteFile(folder + "\\" + name, bytes);
    }

    void Stage(size_t i) {
        const Step& s = scenario_.steps[i];
        const std::string exact = ExactState(*m_);
        sp_ = std::make_unique<sim::SimPlatform>(*m_);  // the program started anew
        sim::FaultPlatform fault(sp_->platform());
        if (s.fault >= 0) Faults()[static_cast<size_t>(s.fault)].set(fault.faults());
        StageContext ctx{fault.platform(), state_, true};
        // Where deletes fail, files of the staging can stay: only the weaker promise holds.
        if (s.fault >= 0 && std::string(Faults()[static_cast<size_t>(s.fault)].name) == "delete refused")
            uncertain_ = true;
        if (s.flow == Flow::Cancel) {
            Cancel(fault);
            return;
        }
        const auto run = [&] {
            switch (s.flow) {
                case Flow::Reinstall:
                    return StageReinstall(ctx, FolderPartOf(images_[i]), images_[i].substr(images_[i].rfind('\\') + 1));
                case Flow::Restore:
                    state_.RestoreImagePath = images_[i];
                    return StageRestore(ctx);
                case Flow::Backup:
                    return StageSystemBackup(ctx);
                case Flow::RestoreEntry:
                    return InstallRestoreEntry(ctx, "7");
                case Flow::Cancel:
                    break;
            }
            return StageOutcome{};
        };
        const bool systemEncrypted = windows_ && m_->IsBitLocker(*windows_);
        // A CD or USB image is copied to the work drive the staging chooses as it starts, on the
        // PC as it is now (not the one the program chose at its start).
        {
            auto& pl = fault.platform();
            ChooseWorkDrive(pl.env, pl.drives, pl.files, pl.volumes, copyDrive_);
        }
        // As the pages do: the flow first, and where it asks, the answer, then the flow again.
        StageOutcome out = run();
        if (!out.clearEncryptionQuestion.empty()) {
            ++result_.clearQuestions;
            Note(std::string(FlowName(s.flow)) + " asks: " + out.clearEncryptionQuestion +
                 (s.declineClear ? " -> no" : " -> yes"));
            if (!systemEncrypted) Violation(std::string(FlowName(s.flow)) + " asked about a plain Windows partition's encryption");
            if (ExactState(*m_) != exact) Violation(std::string(FlowName(s.flow)) + " changed the PC before its question");
            if (!s.declineClear) {
                ctx.clearEncryptionAgreed = true;
                out = run();
            }
        }
        CheckEncryptionRules(s, out, systemEncrypted);
        CheckInPlace(s, out);
        const std::string said = out.staged ? "staged" : (out.errorBox.empty() ? out.statusText : out.errorBox);
        Note(std::string(FlowName(s.flow)) + (s.fault >= 0 ? std::string(" [") + Faults()[s.fault].name + "]" : "") +
             ": " + said);
        if (!m_->TempLetters().empty()) Violation(std::string(FlowName(s.flow)) + " left a temporary letter defined");
        if (out.staged) {
            ++result_.staged;
            if (out.stageFailed) Violation(std::string(FlowName(s.flow)) + " staged but set StageFailed");
            if (OneTime(s.flow)) {
                job_ = s.flow;
                jobInPlace_ = !out.inPlaceKeptFolder.empty();
                jobStep_ = i;
            } else {
                entryStaged_ = true;
            }
            return;
        }
        ++result_.refused;
        ++result_.refusedBy[(s.fault >= 0 ? std::string("[") + Faults()[static_cast<size_t>(s.fault)].name + "] " : "") +
                            ReasonKey(said)];
        if (out.statusText == stage_text::kBootMenuNotRestored ||
            out.statusText.rfind(stage_text::kFilesNotRestored, 0) == 0) {
            // The staging says it could not undo itself: its files stay so that the boot they
            // lead to puts the menu back. Only the weaker promise holds then.
            uncertain_ = true;
            return;
        }
        if (ExactState(*m_) != exact) Violation(std::string(FlowName(s.flow)) + " refused (" + said + ") but changed the PC");
    }

    // Whether the partition of a letter is encrypted now.
    bool Encrypted(char letter) const {
        const sim::SimPartition* p = m_->PartitionOfLetter(letter);
        return p && m_->IsBitLocker(*p);
    }

    // What the tools could not read is never staged, nor an encrypted Windows partition cleared
    // without a yes.
    void CheckEncryptionRules(const Step& s, const StageOutcome& out, bool systemEncrypted) {
        if (!out.staged) return;
        const std::string flow = FlowName(s.flow);
        const bool readsImage = s.flow == Flow::Reinstall || s.flow == Flow::Restore;
        if (!readsImage && systemEncrypted) Violation(flow + " staged over an encrypted Windows partition");
        if (!readsImage && Encrypted(state_.SystemBakImage[0])) Violation(flow + " staged with its image on an encrypted partition");
        if (!readsImage) return;
        if (systemEncrypted && s.declineClear) Violation(flow + " staged over an encrypted Windows partition after a no");
        // An image on a CD or USB disk is read from its copy on the work drive.
        const char drive = s.imageDrive;
        const bool copied = m_->MediaFolder(drive).has_value() || DiskIsUsb(drive);
        if (!copied && Encrypted(drive)) Violation(flow + " staged with its image on an encrypted partition");
    }

    // A reinstall or restore whose image (or its copy) lies on the Windows partition loads in
    // place, and only such a one; "镜像文件不能放在系统分区上" is no longer an answer.
    void CheckInPlace(const Step& s, const StageOutcome& out) {
        if (!out.staged || (s.flow != Flow::Reinstall && s.flow != Flow::Restore) || !windows_) return;
        const char drive = s.imageDrive;
        const bool copied = m_->MediaFolder(drive).has_value() || DiskIsUsb(drive);
        const sim::SimPartition* image = copied ? (copyDrive_.empty() ? nullptr : m_->PartitionOfLetter(copyDrive_[0]))
                                                : m_->PartitionOfLetter(drive);
        const bool onWindows = image && image->volumeId == windows_->volumeId;
        if (onWindows != !out.inPlaceKeptFolder.empty())
            Violation(std::string(FlowName(s.flow)) + (onWindows ? " staged no load in place for an image on the Windows partition"
                                                                  : " staged a load in place for an image elsewhere"));
    }

    bool DiskIsUsb(char letter) const {
        const sim::SimDisk* d = m_->DiskOfLetter(letter);
        return d && d->bus == "usb";
    }

    // A cancel takes back everything staged before it; one that fails leaves a PC that starts,
    // and a second cancel finishes. Afterwards the PC is held to the promise of no staging.
    void Cancel(sim::FaultPlatform& fault) {
        CancelOutcome out = CancelPendingStaging(fault.platform());
        Note(std::string("cancel: ") + out.text);
        if (out.result == CancelResult::Failed) {
            out = CancelPendingStaging(sp_->platform());
            Note(std::string("cancel again: ") + out.text);
            if (out.result == CancelResult::Failed) Violation("a second cancel did not finish: " + out.text);
        }
        if (!m_->TempLetters().empty()) Violation("the cancel left a temporary letter defined");
        // Whatever the stagings before could not undo themselves, the record lets the cancel
        // take back: the full promise holds again.
        job_.reset();
        jobInPlace_ = false;
        entryStaged_ = false;
        uncertain_ = false;
    }

    void BootAndCheck() {
        if (!windows_) return;
        // Power cuts are played just when a one-time job is staged and its state is certain;
        // otherwise the scenario goes on as if it had none.
        const int cuts = job_ && !uncertain_ ? scenario_.powerCuts : 0;
        // The one-shot set on the Windows partition itself: a restore's format erases it, a
        // backup takes it away before it runs (known limits: such a job is not run again).
        std::error_code ec;
        const bool setOnWindows = fs::exists(sim::PathInVolume(m_->VolumeFolder(*windows_), "\\Novari.ima"), ec);
        std::vector<sim::BootReport> boots;
        // Three starts at most, plus one for each cut; the first `cuts` of them end the tool by a
        // power cut. With one cut that is up to four starts, of which the first loses power. The
        // loop stops early once Windows starts.
        for (int i = 0; i < 3 + cuts; ++i) {
            boots.push_back(sim::BootOnce(*m_, std::nullopt,
                                          i < cuts ? sim::ToolEnding::PowerCut : sim::ToolEnding::AsItGoes));
            if (boots.back().outcome == sim::BootOutcome::Windows) break;
        }
        for (const auto& b : boots) Note(b.Text());
        // With cuts, the checks below do not apply as they stand; CheckCutRuns makes its own. A
        // set on the Windows partition is played and put in the trace but not judged.
        if (cuts) {
            if (!setOnWindows) CheckCutRuns(boots, cuts);
            return;
        }
        const sim::BootReport& last = boots.back();
        if (last.outcome != sim::BootOutcome::Windows) {
            Violation("the PC does not start Windows after " + std::to_string(boots.size()) + " starts: " + last.failure);
            return;
        }
        if (last.windowsPartition != windows_->volumeId) Violation("a Windows other than the installed one started");
        const bool jobStaged = job_.has_value();
        const sim::BootReport& first = boots.front();
        // The job has to run at the very first start. A restore entry alone leaves jobStaged
        // false, so the PC must then go to Windows at once, without a RAM disk in between.
        if (jobStaged && !uncertain_) {
            if (first.outcome != sim::BootOutcome::RamDisk || first.ramDisk != "one-shot" || !first.cloneDone)
                Violation(std::string("the staged ") + FlowName(*job_) + " did not run its job at the next start");
        } else if (!jobStaged && !uncertain_ && boots.size() != 1) {
            Violation("nothing was staged, yet the PC did not start Windows directly");
        }
        if (uncertain_) return;
        // CheckFiles goes first, since CheckMenu may boot the restore entry and so rewrite the
        // Windows partition.
        CheckFiles(jobStaged && first.cloneDone);
        CheckMenu();
    }

    // A job cut once runs again at the next start and keeps the whole promise; cut twice, the
    // next start gives the boot menu from before back and never runs it a third time.
    void CheckCutRuns(const std::vector<sim::BootReport>& boots, int cuts) {
        for (int i = 0; i < cuts; ++i)
            if (static_cast<size_t>(i) >= boots.size() || !boots[static_cast<size_t>(i)].powerCut) {
                Violation("start " + std::to_string(i + 1) + " did not run the job until the power cut");
                return;
            }
        if (boots.size() <= static_cast<size_t>(cuts)) return;
        const sim::BootReport& next = boots[static_cast<size_t>(cuts)];
        if (cuts == 1) {
            if (next.outcome != sim::BootOutcome::RamDisk || !next.cloneDone) {
                Violation(std::string("the ") + FlowName(*job_) + " cut by a power loss did not run again to the end");
                return;
            }
            const sim::BootReport& last = boots.back();
            if (last.outcome != sim::BootOutcome::Windows || last.windowsPartition != windows_->volumeId) {
                Violation("the PC does not start its Windows after the job ran again");
                return;
            }
            CheckFiles(true);
            CheckMenu();
            return;
        }
        // After two cuts the RAM disk still starts, but without a job line; the starts after it
        // must stay out of the RAM disk.
        if (next.outcome != sim::BootOutcome::RamDisk || next.jobLine)
            Violation("after two runs cut short the RAM disk ran the job again");
        for (size_t i = static_cast<size_t>(cuts) + 1; i < boots.size(); ++i)
            if (boots[i].outcome == sim::BootOutcome::RamDisk) Violation("the RAM disk started again after the job was given up");
        if (MenuWithoutEntry(sim::BootConfigLines(*m_), state_.RestoreTitle) !=
            MenuWithoutEntry(menuBefore_, state_.RestoreTitle))
            Violation("the boot menu is not the one from before the staging after the job was given up");
        for (const auto& [volume, files] : AllFiles(*m_))
            for (const auto& name : StagingLeftovers())
                if (files.count(name)) Violation("staging file left behind: " + volume + name);
    }

    void CheckFiles(bool jobRan) {
        const auto after = AllFiles(*m_);
        const bool loadsWindows = jobRan && (*job_ == Flow::Reinstall || *job_ == Flow::Restore);
        const bool dumps = jobRan && *job_ == Flow::Backup;
        for (const auto& [volume, files] : after) {
            const bool isWindows = volume == windows_->volumeId;
            VolumeFiles expected = before_.at(volume);
            if (isWindows && loadsWindows)
                expected = jobInPlace_ ? InPlaceResult(before_.at(volume), ImageOf(images_[jobStep_]))
                                       : ImageOf(images_[jobStep_]);
            std::vector<std::string> diffs;
            if (dumps && volume == BackupVolume()) {
                // The dump is a snapshot of the Windows partition as the job found it.
                const auto image = ImageOf(state_.SystemBakImage);
                if (image.empty()) diffs.push_back(volume + " holds no readable backup image");
                for (const auto& d : Differences(image, after.at(windows_->volumeId), entryStaged_, "backup vs "))
                    diffs.push_back(d);
                expected.erase(ToLowerAscii(state_.SystemBakImage.substr(2)));
                VolumeFiles actual = files;
                actual.erase(ToLowerAscii(state_.SystemBakImage.substr(2)));
                for (const auto& d : Differences(expected, actual, entryStaged_, volume)) diffs.push_back(d);
            } else {
                diffs = Differences(expected, files, entryStaged_, volume);
            }
            for (const auto& d : diffs) Violation(d);
            for (const auto& name : StagingLeftovers())
                if (files.count(name)) Violation("staging file left behind: " + volume + name);
        }
    }

    std::string BackupVolume() const {
        const sim::SimPartition* p = m_->PartitionOfLetter(state_.SystemBakImage[0]);
        return p ? p->volumeId : "";
    }

    VolumeFiles ImageOf(const std::string& path) {
        std::optional<std::string> bytes;
        if (const auto disc = m_->MediaFolder(path[0])) {
            bytes = sim::ReadHostFile(*disc / "QWGhost" / "System" / path.substr(path.rfind('\\') + 1));
        } else {
            bytes = sp_->platform().fileOps.ReadFile(path);
        }
        const auto image = bytes ? sim::ParseImage(*bytes) : std::nullopt;
        // Missing, unreadable and partition-less images all give an empty map, which the callers
        // take as no image. Just the first partition counts, as PutImage writes one.
        if (!image || image->partitions.empty()) return {};
        return FilesOf(image->partitions[0]);
    }

    void CheckMenu() {
        const auto menu = sim::BootConfigLines(*m_);
        if (MenuWithoutEntry(menu, state_.RestoreTitle) != MenuWithoutEntry(menuBefore_, state_.RestoreTitle))
            Violation("the boot menu is not the one from before the staging");
        if (!entryStaged_) return;
        // The entry lives beside the menu; a load of the partition that holds both takes it.
        const bool menuReplaced = job_ && (*job_ == Flow::Reinstall || *job_ == Flow::Restore) &&
                                  m_->ActivePartition() == windows_;
        bool listed = false;
        for (const auto& l : menu) listed |= l.find(state_.RestoreTitle) != std::string::npos;
        // When the load replaced the partition with the boot menu, the entry may be gone, so
        // neither its place in the menu nor its job is tested.
        if (menuReplaced) return;
        if (!listed) {
            Violation("the restore entry was staged but is not in the boot menu");
            return;
        }
        // This start really runs the entry's job and changes the machine, so nothing that compares
        // with before_ may come after it.
        const sim::BootReport chosen = sim::BootOnce(*m_, state_.RestoreTitle);
        Note(chosen.Text());
        if (chosen.outcome != sim::BootOutcome::RamDisk || chosen.ramDisk != "restore-entry") {
            Violation("choosing the restore entry does not start its RAM disk");
            return;
        }
        const auto image = ImageOf(state_.SystemBakImage);
        // The job has to restore only when the backup lies off the Windows partition and can be
        // read; in other cases a start of the RAM disk is enough.
        const bool imageElsewhere = BackupVolume() != windows_->volumeId && !image.empty();
        if (imageElsewhere && !chosen.cloneDone) Violation("the restore entry's job did not restore the backup");
        if (chosen.cloneDone) {
            // The entry's own files are excused, since an image from Build was captured before
            // they were laid down.
            for (const auto& d : Differences(image, AllFiles(*m_).at(windows_->volumeId), true, "restored "))
                Violation(d);
        }
        const sim::BootReport after = sim::BootOnce(*m_);
        Note(after.Text());
        if (after.outcome != sim::BootOutcome::Windows) Violation("after the restore entry's job Windows does not start");
    }

    const Layout& layout_;
    const Scenario& scenario_;
    fs::path dir_;
    std::unique_ptr<sim::SimMachine> m_;
    std::unique_ptr<sim::SimPlatform> sp_;
    const sim::SimPartition* windows_ = nullptr;
    RunState state_;
    std::vector<std::string> images_;
    std::map<std::string, VolumeFiles> before_;
    std::vector<std::string> menuBefore_;
    std::optional<Flow> job_;
    bool jobInPlace_ = false;  // the pending one-shot job loads in place
    std::string copyDrive_;    // the work drive the step's staging copies a CD or USB image to
    size_t jobStep_ = 0;
    bool entryStaged_ = false;
    // Set when a failed undo or refused deletes may have left staging files. BootAndCheck then
    // asks just that the installed Windows starts, and skips the files, the menu and the cuts.
    bool uncertain_ = false;
    ScenarioResult result_;
};

}  // namespace

int FaultCount() { return static_cast<int>(Faults().size()); }

std::string Scenario::Text() const {
    std::string out;
    for (const auto& s : steps) {
        if (!out.empty()) out += ", then ";
        out += FlowName(s.flow);
        if (s.imageDrive) out += std::string(" from ") + s.imageDrive + ":";
        if (s.fault >= 0) out += std::string(" with fault '") + Faults()[static_cast<size_t>(s.fault)].name + "'";
        if (s.declineClear) out += " answering no to clearing the encryption";
    }
    if (powerCuts) out += ", the power cut " + std::to_string(powerCuts) + (powerCuts == 1 ? " time" : " times") +
                          " while the job runs";
    return out;
}

std::vector<Scenario> ScenariosFor(const Layout& layout, bool all) {
    std::mt19937_64 rng(layout.number * 0xD1B54A32D192ED03ull + 7);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const auto drive = [&]() -> char {
        return layout.imageDrives.empty() ? 'C' : layout.imageDrives[static_cast<size_t>(pick(static_cast<int>(layout.imageDrives.size())))];
    };
    std::vector<Scenario> out;
    for (char d : layout.imageDrives) out.push_back({{{Flow::Reinstall, d}}});
    out.push_back({{{Flow::Restore, drive()}}});
    out.push_back({{{Flow::Backup}}});
    out.push_back({{{Flow::RestoreEntry}}});
    out.push_back({{{Flow::Reinstall, drive()}, {Flow::Reinstall, drive()}}});
    out.push_back({{{Flow::RestoreEntry}, {Flow::Backup}}});
    out.push_back({{{Flow::Reinstall, drive()}, {Flow::RestoreEntry}}});
    out.push_back({{{Flow::Backup}, {Flow::Restore, drive()}}});
    out.push_back({{{Flow::Reinstall, drive()}, {Flow::Cancel}}});
    out.push_back({{{Flow::RestoreEntry}, {Flow::Backup}, {Flow::Cancel}}});
    out.push_back({{{Flow::Backup}, {Flow::RestoreEntry}, {Flow::Cancel}}});
    // A fault in one step of some of them, the same scenario also played without it.
    const size_t plain = out.size();
    for (size_t i = 0; i < plain; ++i) {
        if (pick(2)) continue;
        Scenario s = out[i];
        s.steps[static_cast<size_t>(pick(static_cast<int>(s.steps.size())))].fault = pick(FaultCount());
        out.push_back(s);
    }
    // Power cuts while the one-time job runs.
    out.push_back({{{Flow::Reinstall, drive()}}, 1});
    out.push_back({{{Flow::Backup}}, 1});
    out.push_back({{{Flow::Restore, drive()}}, 2});
    // The question before an encrypted Windows partition is cleared, answered no.
    if (layout.windowsEncrypted) {
        Step declined{Flow::Reinstall, layout.imageDrives.empty() ? 'C' : layout.imageDrives.back()};
        declined.declineClear = true;
        out.push_back({{declined}});
        declined.flow = Flow::Restore;
        out.push_back({{declined}});
    }
    if (all) return out;
    std::shuffle(out.begin(), out.end(), rng);
    out.resize(std::min<size_t>(out.size(), 3));
    return out;
}

ScenarioResult RunScenario(const Layout& layout, const Scenario& scenario, const fs::path& workDir) {
    return Run(layout, scenario, workDir).Play();
}

SoakTotals Soak(uint64_t first, uint64_t count, bool allScenarios, const fs::path& workDir) {
    SoakTotals t;
    for (uint64_t n = first; n < first + count; ++n) {
        const Layout layout = GenerateLayout(n);
        ++t.layouts;
        for (const auto& scenario : ScenariosFor(layout, allScenarios)) {
            const ScenarioResult r = RunScenario(layout, scenario, workDir);
            ++t.scenarios;
            t.stepsStaged += static_cast<uint64_t>(r.staged);
            t.stepsRefused += static_cast<uint64_t>(r.refused);
            for (const auto& [reason, n] : r.refusedBy) t.refusedBy[reason] += static_cast<uint64_t>(n);
            t.clearQuestions += static_cast<uint64_t>(r.clearQuestions);
            if (r.violations.empty()) continue;
            ++t.violations;
            if (t.reports.size() < 5) {
                std::string report = "layout " + std::to_string(n) + ": " + layout.summary + "\n  scenario: " +
                                     r.scenario + "\n";
                for (const auto& v : r.violations) report += "  VIOLATION: " + v + "\n";
                report += r.trace;
                t.reports.push_back(report);
            }
        }
    }
    std::error_code ec;
    fs::remove_all(workDir, ec);
    return t;
}

}  // namespace qw::soak
