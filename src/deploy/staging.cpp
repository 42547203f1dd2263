#include "deploy/staging.h"

#include <algorithm>
#include <cstring>

#include "app/sys_fun.h"
#include "catalogue/sevenzip_reader.h"
#include "deploy/bitlocker_rules.h"
#include "deploy/boot_route.h"
#include "deploy/imaging_limits.h"
#include "deploy/in_place_room.h"
#include "deploy/mbr_rewrite.h"
#include "deploy/record_keeper.h"
#include "deploy/uefi_entries.h"
#include "inspect/windows_version.h"
#include "util/text.h"

namespace qw {

namespace {

// The storage-stack disk of the partition the boot manager starts from.
std::optional<uint32_t> LoaderRootDisk(Platform& p, const LoaderRootPlan& plan) {
    if (plan.kind == LoaderRootKind::SystemRoot || plan.kind == LoaderRootKind::Lettered) {
        const auto n = plan.root.empty() ? std::nullopt : p.volumes.DeviceNumber(ToUpperAscii(plan.root[0]));
        return n ? std::optional<uint32_t>(n->deviceNumber) : std::nullopt;
    }
    const std::string head = "\\Device\\Harddisk";
    if (plan.kind != LoaderRootKind::TempLetter || plan.device.rfind(head, 0) != 0) return std::nullopt;
    const std::string rest = plan.device.substr(head.size());
    const auto end = rest.find('\\');
    const std::string number = rest.substr(0, end);
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(number));
}

using namespace stage_text;

StageOutcome Failed(const char* text, bool setsStageFailed) {
    StageOutcome out;
    out.stageFailed = setsStageFailed;
    out.labelChanged = true;
    out.statusText = text;
    return out;
}

bool IsDriveText(const std::string& s) {
    return s.size() == 2 && s[1] == ':' && ToUpperAscii(s[0]) >= 'A' && ToUpperAscii(s[0]) <= 'Z';
}

// MAX_PATH less its terminating zero: a longer path reaches no file through the ANSI calls.
constexpr size_t kMaxImagePathBytes = 259;

bool IsReservedDeviceName(const std::string& name) {
    // The device is meant whatever follows the first dot, and trailing blanks do not count.
    std::string base = ToUpperAscii(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* d : kDevices)
        if (base == d) return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

// One folder or file name of a path, taken by Windows exactly as written.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    if (name.find_first_of("*?:/") != std::string::npos) return false;
    return !IsReservedDeviceName(name);
}

constexpr const char* kDefaultMenuSeconds = "5";

bool IsMenuSeconds(const std::string& s) {
    if (s.empty() || s.size() > 2) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string MegabytesText(uint64_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)); }

// The route for the Windows family the system reports (deploy/boot_route.h).
const BootRoute* DetectedRoute(Platform& p) {
    return ChooseBootRoute(GetWindowsGeneration(p.system), p.system.BootFirmware());
}

// A UEFI PC: the RAM system is a 64-bit chain that the firmware must be able to start, through
// variables this process can reach. Read only.
std::optional<StageOutcome> UefiRefusal(Platform& p) {
    // A 32-bit Windows on UEFI runs on 32-bit firmware, which starts no x64 shim.
    if (p.system.NativeProcessorArchitecture() != kArchAmd64) return Failed(kUefi32Bit, true);
    switch (ShimCanStart(p)) {
        case ShimStart::Unreadable:
            return Failed(kUefiVariablesUnreadable, true);
        case ShimStart::Blocked:
            return Failed(kSecureBootBlocksShim, true);
        case ShimStart::Allowed:
            break;
    }
    if (!LowestFreeBootNumber(p)) return Failed(kUefiVariablesUnreadable, true);
    return std::nullopt;
}

// Refusals that need neither disk numbers nor the image: the Windows family, the firmware,
// the payloads carried, the menu time, the image path and the Windows partition's file system.
std::optional<StageOutcome> CheckSystem(StageContext& ctx, const StageSettings& s, const BootRoute* route) {
    Platform& p = ctx.platform;
    if (!route) return Failed(kUnsupportedWindows, s.generationSetsFailed);
    if (p.system.NativeProcessorArchitecture() == kArchArm64) return Failed(kArmPc, true);
    const bool uefi = route->Id() == RouteId::UefiFirmware;
    if (uefi)
        if (auto refused = UefiRefusal(p)) return refused;
    if (p.resources.CarriesStandIns() && !ctx.allowStandIns) return Failed(kStandIns, true);
    // The firmware's menu waits as its setup says: no menu time on UEFI.
    if (!uefi && !IsMenuSeconds(s.entry.menuSeconds)) return Failed(kBadMenuSeconds, true);
    if (!IsStageableImagePath(p.codec, s.imageFile)) return Failed(kBadImagePath, true);
    // Every job works on the Windows partition, and the imaging tool takes NTFS only.
    const std::string systemDrive = p.env.Get("SystemDrive").value_or("");
    if (IsDriveText(systemDrive) && NonNtfsFileSystem(p.drives, systemDrive[0])) return Failed(kSystemNotNtfs, true);
    // A backup reads the Windows partition, and the restore entry comes with one.
    const bool readsSystem = s.job == JobKind::Backup || s.entry.set->lasting;
    if (readsSystem && IsDriveText(systemDrive) && IsEncryptedVolume(p.volumes, systemDrive[0]))
        return Failed(kSystemEncrypted, true);
    return std::nullopt;
}

// An image the tools would read from, or a backup they would write to, an encrypted partition.
std::optional<StageOutcome> ImageEncryptedRefusal(Platform& p, const StageSettings& s, char systemLetter, char imageLetter) {
    if (!IsEncryptedVolume(p.volumes, imageLetter)) return std::nullopt;
    StageOutcome out = Failed("", true);
    if (s.job == JobKind::Backup || s.entry.set->lasting)
        out.statusText = BackupTargetEncryptedText(imageLetter);
    else
        out.statusText = ImageEncryptedText(p, systemLetter, imageLetter, p.files.FileSize(s.imageFile).value_or(0));
    return out;
}

// A reinstall or restore formats the Windows partition, which takes its encryption with it:
// staged only once the person has agreed.
std::optional<StageOutcome> ClearEncryptionRefusal(StageContext& ctx, const StageSettings& s, char systemLetter) {
    if (s.job != JobKind::Restore || s.entry.set->lasting || ctx.clearEncryptionAgreed) return std::nullopt;
    if (!IsEncryptedVolume(ctx.platform.volumes, systemLetter)) return std::nullopt;
    StageOutcome out = Failed("", true);
    out.statusText = ClearEncryptionDeclinedText(systemLetter);
    out.clearEncryptionQuestion = ClearEncryptionQuestion(systemLetter, std::string(s.flow) == "restore");
    return out;
}

// The BIOS's first disk is the one it started, which holds the boot manager: a list that says
// otherwise is not this start's, and its order cannot be trusted. UEFI starts the ESP by its
// partition GUID on any disk, and gives no list.
bool BootManagerOnFirmwaresFirstDisk(Platform& p, DiskMapper& disks, const LoaderRootPlan& plan, const BootRoute& route) {
    if (route.Id() == RouteId::UefiFirmware) return true;
    const auto bootDisk = LoaderRootDisk(p, plan);
    return bootDisk && disks.TakeCensus().FirmwareBootDisk() == bootDisk;
}

// The loader reads the set from the loader root at the next start, which it cannot do on an
// encrypted volume (Windows keeps the partition its boot manager starts from unencrypted).
std::optional<StageOutcome> LoaderRootEncryptedRefusal(Platform& p, const LoaderRootPlan& plan) {
    if (plan.kind != LoaderRootKind::SystemRoot && plan.kind != LoaderRootKind::Lettered) return std::nullopt;
    if (plan.root.size() < 2 || !IsEncryptedVolume(p.volumes, ToUpperAscii(plan.root[0]))) return std::nullopt;
    StageOutcome out = Failed(kLoaderRootEncryptedHead, true);
    out.statusText += plan.root.substr(0, 2) + kLoaderRootEncryptedEnd;
    return out;
}

// The firmware's order and the disks' identities must be known for both partitions the job
// names, and the BIOS's first disk must be the one the boot manager starts from (a list that
// says otherwise is not this start's). Refused with one text, before anything is written.
std::optional<StageOutcome> DiskOrderRefusal(Platform& p, DiskMapper& disks, char systemLetter, char imageLetter,
                                             const BootRoute& route) {
    for (char letter : {systemLetter, imageLetter}) {
        const DiskPartitionRef ref = disks.GetImagingDiskPartition(letter);
        if (ref.nil && disks.OrderUnknown()) return Failed(kDiskOrderUnknown, true);
        if (!ref.nil && !disks.GetPartitionIdentity(letter)) return Failed(kDiskOrderUnknown, true);
    }
    const LoaderRootPlan plan = route.PlanLoaderRoot(p, disks, systemLetter);
    if (!plan.Usable()) return std::nullopt;  // refused later with its own text
    if (!BootManagerOnFirmwaresFirstDisk(p, disks, plan, route)) return Failed(kDiskOrderUnknown, true);
    return LoaderRootEncryptedRefusal(p, plan);
}

std::optional<StageOutcome> BackupRoomRefusal(Platform& p, char systemLetter, const std::string& imageFile) {
    if (imageFile.empty()) return std::nullopt;
    const auto room = SystemBackupRoom(p, systemLetter, imageFile[0]);
    if (!room || room->fits()) return std::nullopt;
    StageOutcome out = Failed(kNoRoomForBackup, true);
    out.statusText += MegabytesText(room->neededBytes) + kNoRoomEnd;
    return out;
}

// A load in place: the image must lie in the folder the tool keeps, and the partition less
// that folder (and `extraKeptBytes`, a copy still to go there) must hold the expanded image.
std::optional<StageOutcome> InPlaceRefusal(Platform& p, char systemLetter, const std::string& imageToRead,
                                           const std::string& imageStaged, uint64_t extraKeptBytes) {
    if (!InKeptFolder(imageStaged)) {
        StageOutcome out = Failed(kImageOutsideKeptHead, true);
        out.statusText += std::string(1, ToUpperAscii(systemLetter)) + ":" + kImageOutsideKeptEnd;
        return out;
    }
    const auto room = InPlaceRoomFor(p, systemLetter, imageToRead, extraKeptBytes);
    if (!room) return Failed(kImageSizeUnknown, true);
    if (room->fits()) return std::nullopt;
    StageOutcome out = Failed(kNoRoomInPlace, true);
    out.statusText += MegabytesText(room->neededBytes) + kNoRoomInPlaceEnd;
    return out;
}

// Undoes a staging that failed after it started writing.
class Rollback {
public:
    Rollback(StageContext& ctx, StagingJournal& journal, RecordKeeper& record)
        : ctx_(ctx), journal_(journal), record_(record) {}
    void SetLoaderRoot(const LoaderRoot& root) { root_ = root; }
    // The route changed the configuration outside the journal; `copy` holds it as it was
    // before this staging.
    void ConfigChanged(const BootRoute& route, const std::string& copy) {
        route_ = &route;
        configCopy_ = copy;
    }

    // Puts everything back. When the configuration cannot be put back, the staged files stay so
    // that the boot they lead to still runs the job and restores the configuration from its
    // copy; false then.
    // The record's section goes once everything is back; otherwise it stays, so that a cancel
    // can finish the work later.
    bool Undo() {
        const bool configBack = !route_ || configCopy_.empty() || route_->PutBack(ctx_.platform, configCopy_);
        if (configBack) notRestored_ = journal_.Restore();
        // The folders the staging made, deepest first, once the journal took their files.
        if (configBack) {
            const auto& made = record_.entry().madeFolders;
            for (auto f = made.rbegin(); f != made.rend(); ++f)
                if (!ctx_.platform.files.RemoveEmptyFolder(*f)) notRestored_.push_back(*f);
        }
        Release();
        if (configBack) record_.RolledBack(notRestored_.empty());
        return configBack;
    }
    StageOutcome Fail(const char* text, bool setsStageFailed) {
        StageOutcome out = Failed(text, setsStageFailed);
        out.recordBegun = true;
        if (!Undo()) {
            out.statusText = kBootMenuNotRestored;
            return out;
        }
        if (notRestored_.empty()) return out;
        // The menu is back, but files could not be put back: say which, never "nothing changed".
        out.statusText = kFilesNotRestored;
        for (const auto& f : notRestored_) out.statusText += " " + f;
        return out;
    }
    void Release() {
        if (root_) ReleaseLoaderRoot(ctx_.platform, *root_);
        root_.reset();
    }

private:
    StageContext& ctx_;
    StagingJournal& journal_;
    RecordKeeper& record_;
    std::optional<LoaderRoot> root_;
    const BootRoute* route_ = nullptr;
    std::string configCopy_;
    std::vector<std::string> notRestored_;
};

// The record's section as the staging starts: what it is, and where its loader files go.
StagingEntry RecordEntry(const StageSettings& s, const BootRoute& route, const std::string& systemDrive,
                         DiskMapper& disks, const LoaderRootPlan& plan) {
    StagingEntry e;
    e.flow = s.flow;
    e.image = s.imageFile;
    e.generation = route.RecordedGeneration();
    e.lasting = s.entry.kind == EntryKind::Lasting;
    e.entryId = e.lasting ? kRestoreEntryId : kReinstallEntryId;
    e.menuSeconds = s.entry.menuSeconds;
    e.jobFile = route.JobFileOnRoot(*s.entry.set);
    e.imageFile = route.ImageFileOnRoot(*s.entry.set);
    e.uefi = route.Id() == RouteId::UefiFirmware;
    e.loaderRoot = systemDrive;
    e.systemRoot = systemDrive;
    if (plan.kind == LoaderRootKind::Lettered) e.loaderRoot = plan.root;
    if (plan.kind == LoaderRootKind::TempLetter) {
        // The letter ChooseLoaderRoot will take, and the partition it names, so that files
        // written there can be found again under any letter.
        e.loaderRoot = disks.FindFreeDriveLetter();
        e.loaderDevice = plan.device;
    }
    return e;
}

// Where an image from a CD or a USB disk is copied on the work drive.
constexpr const char* kCopyFolder = "\\QWGhost\\System";

void RemoveCopy(Platform& p, const std::string& copy) {
    if (!p.files.FileExists(copy)) return;
    (void)p.fileOps.SetAttributes(copy, kAttrArchive);
    (void)p.fileOps.DeleteFile(copy);
}

}  // namespace

std::optional<StageOutcome> SystemBackupEarlyRefusal(StageContext& ctx) {
    if (ctx.platform.system.NativeProcessorArchitecture() == kArchArm64) return Failed(kArmPc, true);
    const std::string systemDrive = ctx.platform.env.Get("SystemDrive").value_or("");
    if (!IsDriveText(systemDrive)) return std::nullopt;  // the flows refuse that themselves
    if (NonNtfsFileSystem(ctx.platform.drives, systemDrive[0])) return Failed(kSystemNotNtfs, true);
    if (IsEncryptedVolume(ctx.platform.volumes, systemDrive[0])) return Failed(kSystemEncrypted, true);
    const std::string& image = ctx.state.SystemBakImage;
    // The work drive is the Windows drive only where no other partition could take the image.
    if (!image.empty() && ToUpperAscii(image[0]) == ToUpperAscii(systemDrive[0]))
        return Failed(kBackupNeedsOtherPartition, true);
    if (!image.empty())
        if (auto refused = ImageEncryptedRefusal(ctx.platform, SystemBackupSettings(ctx.state), systemDrive[0], image[0]))
            return refused;
    return BackupRoomRefusal(ctx.platform, systemDrive[0], ctx.state.SystemBakImage);
}

bool StagesThroughFirmwareEntries(Platform& platform) {
    const BootRoute* route = DetectedRoute(platform);
    return route && route->Id() == RouteId::UefiFirmware;
}

bool IsStageableImagePath(TextCodec& codec, const std::string& path) {
    if (path.size() < 4 || !IsDriveText(path.substr(0, 2)) || path[2] != '\\') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F || std::strchr("\"%&|<>^", c)) return false;
    // Windows reads some names otherwise than they are written: it drops a trailing dot or
    // blank, takes * and ? as wildcards, a colon as a stream, "/" as a separator and
    // CON, NUL, COM1... as devices. The job must name the very file that was checked.
    size_t start = 3;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        if (!IsPlainName(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    const auto encoded = codec.Utf8ToCp936(path);
    return encoded && encoded->size() <= kMaxImagePathBytes;
}

StageSettings ReinstallSettings(const RunState& state, const std::string& imageFile) {
    StageSettings s;
    s.imageFile = imageFile;
    s.flow = "reinstall";
    s.entry = {EntryKind::OneTime, state.ReinstallTitle, "3", &kOneShotSet};
    return s;
}

StageSettings RestoreSettings(const RunState& state) {
    StageSettings s = ReinstallSettings(state, state.RestoreImagePath);
    s.flow = "restore";
    s.payloadQuietOn = {RouteId::BcdBootSector};
    return s;
}

StageSettings SystemBackupSettings(const RunState& state) {
    StageSettings s = ReinstallSettings(state, state.SystemBakImage);
    s.flow = "backup";
    s.job = JobKind::Backup;
    s.rewriteMbr = false;
    return s;
}

StageSettings RestoreEntrySettings(const RunState& state, const std::string& menuSeconds) {
    StageSettings s;
    s.flow = "restore-entry";
    s.imageFile = state.SystemBakImage;
    // An empty field is the field's start value; an empty timeout would leave boot.ini with
    // "timeout=" and the editor refusing the command.
    s.entry = {EntryKind::Lasting, state.RestoreTitle, menuSeconds.empty() ? kDefaultMenuSeconds : menuSeconds,
               &kRestoreEntrySet};
    s.payloadQuietOn = {RouteId::BootIni, RouteId::BcdBootSector};
    s.generationSetsFailed = false;
    return s;
}

StageOutcome StageBootJob(StageContext& ctx, const StageSettings& s) {
    Platform& p = ctx.platform;
    DiskMapper disks(p);
    const BootRoute* const detected = DetectedRoute(p);
    if (auto refused = CheckSystem(ctx, s, detected)) return *refused;
    const BootRoute& route = *detected;

    const std::string systemDrive = p.env.Get("SystemDrive").value_or("");
    if (!IsDriveText(systemDrive)) return Failed(kSystemDiskUnknown, true);
    // A volume that cannot be numbered maps to "nil"; without a free letter that is often
    // an unlettered first partition that could not be counted, and the person can mend that.
    const auto unknown = [&](const char* text) { return Failed(disks.FindFreeDriveLetter().empty() ? kNoFreeLetter : text, true); };
    const char systemLetter = systemDrive[0];
    const DiskPartitionRef system = disks.GetImagingDiskPartition(systemLetter);
    if (system.nil) return disks.OrderUnknown() ? Failed(kDiskOrderUnknown, true) : unknown(kSystemDiskUnknown);
    const DiskPartitionRef image = disks.GetImagingDiskPartition(s.imageFile[0]);
    if (image.nil) return disks.OrderUnknown() ? Failed(kDiskOrderUnknown, true) : unknown(kImageDiskUnknown);
    // The tool is held to the partitions by identity too: a number that names another
    // partition at boot is then refused instead of written.
    JobIdentities ids;
    {
        const auto systemId = disks.GetPartitionIdentity(systemLetter);
        const auto imageId = disks.GetPartitionIdentity(s.imageFile[0]);
        if (!systemId || !imageId) return Failed(kDiskOrderUnknown, true);
        ids.system = *systemId;
        ids.image = *imageId;
    }
    // A one-shot load from an image kept on the partition it is applied to goes in place (the
    // tool keeps \QWGhost); a dump cannot write into the partition it reads, and the lasting
    // entry's image is such a dump's.
    const bool inPlace = image == system;
    if (inPlace && (s.job == JobKind::Backup || s.entry.set->lasting)) return Failed(kBackupNeedsOtherPartition, true);
    if (auto refused = ImageEncryptedRefusal(p, s, systemLetter, s.imageFile[0])) return *refused;
    const LoaderRootPlan plan = route.PlanLoaderRoot(p, disks, systemLetter);
    if (plan.kind == LoaderRootKind::NoDiskNumber) return Failed(kSystemDiskUnknown, true);
    if (plan.kind == LoaderRootKind::NoFreeLetter) return Failed(kNoFreeLetter, true);
    if (plan.kind == LoaderRootKind::NoBootManager) return Failed(route.NoBootFilesText(), true);
    if (plan.kind == LoaderRootKind::LetterFailed) return Failed(kTempLetterFailed, true);
    if (!BootManagerOnFirmwaresFirstDisk(p, disks, plan, route)) return Failed(kDiskOrderUnknown, true);
    if (auto refused = LoaderRootEncryptedRefusal(p, plan)) return *refused;
    // Only a backup writes an image; the tool stops on a full disk, but only at the next boot.
    if (s.job == JobKind::Backup)
        if (auto refused = BackupRoomRefusal(p, systemLetter, s.imageFile)) return *refused;
    if (inPlace)
        if (auto refused = InPlaceRefusal(p, systemLetter, s.imageFile, s.imageFile, 0)) return *refused;
    const PayloadSet& set = *s.entry.set;
    if (const auto room = route.LoaderRootRoom(p, disks, set, systemLetter); room && !room->fits()) {
        StageOutcome out = Failed(kNoRoomForBootFiles, true);
        out.statusText += MegabytesText(room->neededBytes) + kNoRoomEnd;
        if (route.Id() == RouteId::UefiFirmware) {
            out.statusText = kNoRoomOnEspHead + MegabytesText(room->neededBytes) + kNoRoomOnEspMiddle +
                             std::to_string(room->freeBytes / (1024 * 1024)) + kNoRoomOnEspEnd;
        }
        return out;
    }
    // The last refusal before the image is read whole: the question comes after every other
    // refusal that needs no reading, and a yes does not wait for the image twice.
    if (auto refused = ClearEncryptionRefusal(ctx, s, systemLetter)) return *refused;
    // The image as it is now is the one the next start may write; read whole, its digest goes
    // into the job (the lasting entry's image may not be there yet: a backup makes it).
    if (s.job == JobKind::Restore && !s.imageSha256.empty()) {
        ids.imageSha256 = s.imageSha256;
    } else if (s.job == JobKind::Restore && p.files.FileExists(s.imageFile)) {
        const auto digest = FileSha256Hex(p.fileOps, s.imageFile, [&p] { p.processes.PumpMessages(); });
        if (!digest) return Failed(kImageUnreadable, true);
        ids.imageSha256 = *digest;
    }
    if (s.job == JobKind::Restore && ids.imageSha256.empty() && !s.entry.set->lasting) return Failed(kImageUnreadable, true);
    const std::string line1 = BuildJobLine(s.job, system, image, s.imageFile.substr(2), ids);

    // The record comes before the first change: a staging that stops half-way (the power
    // goes, the program is killed) can still be taken back by a cancel.
    RecordKeeper record(p);
    if (!record.Begin(RecordPathFor(p, ctx.state), RecordEntry(s, route, systemDrive, disks, plan))) {
        StageOutcome out = Failed(kRecordFailed, true);
        out.recordBegun = true;  // a record may be there half-written
        return out;
    }
    // The copy from a CD or USB disk is this job's: a cancel removes it.
    if (!s.imageCopy.empty()) record.NoteImageCopy(s.imageCopy);
    // From here on every change is remembered so that a failure can put it back.
    StagingJournal journal(p.fileOps, p.files);
    journal.OnRemember([&record](const std::string& path, bool existed) { record.AddFile(path, existed); });
    Rollback rollback(ctx, journal, record);
    const std::string jobPath = RootFile(systemDrive, set.jobFile);
    journal.Remember(jobPath);
    if (set.lasting) (void)p.fileOps.SetAttributes(jobPath, kAttrArchive);  // an earlier run protected it
    if (!WriteJobFile(p, systemDrive, set.jobFile, line1)) {
        (void)rollback.Undo();
        StageOutcome out;  // StageFailed and the label stay as they were
        out.recordBegun = true;
        out.errorBox = "错误：无法创建任务文件 " + jobPath + "，请检查系统目录权限！";
        return out;
    }
    // After each step the record notes the bytes of the files it wrote: a cancel deletes a
    // file only while it still holds them.
    record.NoteContents();

    bool jobNotMoved = false;
    // A folder the route makes for the job is in the record before it is made.
    const auto noteFolder = [&record](const std::string& folder) {
        record.entry().madeFolders.push_back(folder);
        record.Save();
        return record.Ok();
    };
    const auto root = ChooseLoaderRoot(p, disks, systemDrive, set, journal, route, &jobNotMoved, noteFolder);
    if (!root) return rollback.Fail(kTempLetterFailed, true);
    rollback.SetLoaderRoot(*root);
    if (!EqualsIgnoreAsciiCase(record.entry().loaderRoot, root->root)) {
        record.entry().loaderRoot = root->root;
        record.Save();
    }
    const bool payloadSetsFailed = s.PayloadFailureSetsFailed(route.Id());
    if (jobNotMoved) return rollback.Fail(kExtractionFailed, payloadSetsFailed);
    record.NoteContents();
    // The route's steps: the set, the undo noted before the configuration changes, the entry,
    // and what the undo needs afterwards.
    RouteStaging step{p, disks, journal, record, *root, systemDrive, s.entry, ctx.state.QuitRequested};
    const auto failed = [&](RouteFailure f) {
        switch (f) {
            case RouteFailure::SetNotLaidDown:
                return rollback.Fail(kExtractionFailed, payloadSetsFailed);
            case RouteFailure::RecordFailed:
                return rollback.Fail(kRecordFailed, true);
            case RouteFailure::BackupFailed:
                return rollback.Fail(kStoreBackupFailed, true);
            case RouteFailure::EntryFailed:
                if (route.Id() == RouteId::UefiFirmware) return rollback.Fail(kUefiEntryFailed, true);
                break;
            case RouteFailure::None:
                break;
        }
        return rollback.Fail(kBootMenuFailed, true);
    };
    if (const RouteFailure f = route.LayDownSet(step); f != RouteFailure::None) return failed(f);
    record.NoteContents();
    if (const RouteFailure f = route.NoteUndo(step); f != RouteFailure::None) return failed(f);
    const RouteFailure added = route.AddEntry(step);
    if (step.changedOutsideJournal) rollback.ConfigChanged(route, step.configCopy);
    if (added != RouteFailure::None) return failed(added);
    if (const RouteFailure f = route.KeepUndo(step); f != RouteFailure::None) return failed(f);
    if (!record.Complete()) return rollback.Fail(kRecordFailed, true);
    rollback.Release();

    // The MBR tool keeps no copy of the code it replaces (it runs with /noback), so a cancel
    // cannot put it back; the record says whether it ran, so that the cancel can say so.
    if (s.rewriteMbr && route.NeedsMbrCode()) {
        record.MbrToolRunning();
        record.MbrToolDone(RewriteMbrCode(p, disks, systemLetter, ctx.state.QuitRequested));
    }
    StageOutcome out;
    out.staged = true;
    if (inPlace) out.inPlaceKeptFolder = systemDrive + kInPlaceKeptFolder;
    return out;
}

namespace {

// Stages a job that reads its image: where the image lies on a CD or a USB disk, from a copy
// on the work drive. The imaging tool runs with -nousb and sees no CD drive, so it needs a
// copy on a fixed disk it can see. The copy goes into the program's own folder and never
// replaces a file.
StageOutcome StageFromImage(StageContext& ctx, StageSettings settings) {
    Platform& p = ctx.platform;
    const std::string imageFile = settings.imageFile;
    // A refusal should not wait for a long copy first.
    const BootRoute* const route = DetectedRoute(p);
    if (auto refused = CheckSystem(ctx, settings, route)) return *refused;

    DiskMapper disks(p);
    const char letter = imageFile[0];
    if (p.drives.DriveType(letter) != kDriveCdrom && !disks.IsUsbVolume(letter)) return StageBootJob(ctx, settings);

    std::string workDrive;
    ChooseWorkDrive(p.env, p.drives, p.files, p.volumes, workDrive);
    if (workDrive.empty()) return Failed(kNoWorkDrive, true);
    // With only the Windows drive fixed, the copy goes into its \QWGhost and the load in place:
    // the room is asked of the image on the disk before the long copy, counting the copy as kept.
    const std::string systemDrive = p.env.Get("SystemDrive").value_or("");
    const std::string folder = workDrive + kCopyFolder;
    const std::string copy = folder + "\\" + imageFile.substr(imageFile.rfind('\\') + 1);
    if (EqualsIgnoreAsciiCase(workDrive, systemDrive))
        if (auto refused = InPlaceRefusal(p, systemDrive[0], imageFile, copy, p.files.FileSize(imageFile).value_or(0)))
            return *refused;
    // Nor could a copy whose disk the job cannot name for sure.
    if (IsDriveText(systemDrive))
        if (auto refused = DiskOrderRefusal(p, disks, systemDrive[0], workDrive[0], *route)) return *refused;
    // The copy would lie where the tools cannot read it; and the question comes before the copy.
    if (IsDriveText(systemDrive)) {
        if (auto refused = ImageEncryptedRefusal(p, settings, systemDrive[0], workDrive[0])) return *refused;
        if (auto refused = ClearEncryptionRefusal(ctx, settings, systemDrive[0])) return *refused;
    }
    if (!IsStageableImagePath(p.codec, copy)) return Failed(kBadImagePath, true);
    if (p.files.FileExists(copy) || p.files.FolderExists(copy)) return Failed(kCopyTargetTaken, true);
    if (!p.files.CreateFolders(folder) ||
        !p.shell.CopyFileWithProgress(imageFile, copy, "复制 " + imageFile + " 到 " + copy) || !p.files.FileExists(copy)) {
        RemoveCopy(p, copy);
        return Failed(kCopyFailed, true);
    }
    settings.imageFile = copy;
    settings.imageCopy = copy;
    const StageOutcome out = StageBootJob(ctx, settings);
    // A copy that no staged job reads would only take up the user's space.
    if (!out.staged) RemoveCopy(p, copy);
    return out;
}

}  // namespace

StageOutcome StageReinstall(StageContext& ctx, const std::string& imageFolder, const std::string& imageFileName,
                            const std::string& catalogueSha256) {
    const std::string imageFile = imageFolder + "\\" + imageFileName;
    if (!ctx.platform.files.FileExists(imageFile)) return Failed(kImageMissing, true);
    StageSettings settings = ReinstallSettings(ctx.state, imageFile);
    if (bootjob::ParseImageDigest(bootjob::ImageDigestText(ToLowerAscii(catalogueSha256))))
        settings.imageSha256 = ToLowerAscii(catalogueSha256);
    return StageFromImage(ctx, settings);
}

StageOutcome StageRestore(StageContext& ctx) {
    if (!ctx.platform.files.FileExists(ctx.state.RestoreImagePath)) {
        StageOutcome out;
        out.labelChanged = true;
        out.statusText = kNoBackupYet;
        out.normalLook = true;
        return out;
    }
    return StageFromImage(ctx, RestoreSettings(ctx.state));
}

StageOutcome StageSystemBackup(StageContext& ctx) { return StageBootJob(ctx, SystemBackupSettings(ctx.state)); }

StageOutcome InstallRestoreEntry(StageContext& ctx, const std::string& menuSeconds) {
    return StageBootJob(ctx, RestoreEntrySettings(ctx.state, menuSeconds));
}

}  // namespace qw
