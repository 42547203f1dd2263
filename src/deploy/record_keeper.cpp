#include "deploy/record_keeper.h"

#include "bootjob/job_targets.h"
#include "catalogue/sevenzip_reader.h"
#include "deploy/job_file.h"
#include "util/text.h"
#include "deploy/cancel_staging.h"
#include "deploy/record_seal.h"
#include "deploy/staging_root.h"

namespace qw {

bool RecordKeeper::Begin(const std::string& newPath, StagingEntry entry) {
    // A pending record gets one more section, so that one cancel takes back every staging not
    // yet run; a settled one has been removed by the look.
    const PendingStagings pending = FindPendingStagings(p_);
    // A record that cannot be checked now may hold a pending staging: never written over.
    if (pending.unverified) return false;
    path_ = newPath;
    const bool extends = !pending.recordPath.empty() && !pending.unreadable;
    if (extends) {
        path_ = pending.recordPath;
        record_.stagings = pending.stagings;
    }
    // An unreadable record is replaced: it could not take anything back anyway. A new record
    // gets a new secret, never one found lying there.
    number_ = record_.NextNumber();
    entry.number = number_;
    std::vector<char> letters = {path_[0]};
    if (entry.systemRoot.size() == 2) letters.push_back(entry.systemRoot[0]);
    if (entry.loaderDevice.empty() && entry.loaderRoot.size() == 2) letters.push_back(entry.loaderRoot[0]);
    const MachineBinding binding = BindingOf(p_, letters);
    entry.diskSignatures = binding.diskSignatures;
    entry.volumeSerials = binding.volumeSerials;
    // A record bound to nothing could never be trusted again: no staging without one.
    if (binding.volumeSerials.empty()) return false;
    record_.stagings.push_back(std::move(entry));
    (void)p_.files.CreateFolders(path_.substr(0, path_.rfind('\\')));
    if (!extends) (void)DeleteRecordFiles(p_, path_);
    Save();
    if (!ok_ && !extends) (void)DeleteRecordFiles(p_, path_);
    return ok_;
}

void RecordKeeper::Save() { ok_ = SaveRecord(p_, path_, record_) && ok_; }

void RecordKeeper::AddFile(const std::string& path, bool existed) {
    entry().files.push_back({path, existed, ""});
    Save();
}

std::string StagedFileHash(Platform& p, const std::string& path) {
    const std::string name = path.substr(path.find_last_of("\\:") + 1);
    if (EqualsIgnoreAsciiCase(name, kRestoreEntryJobFile)) {
        const auto bytes = p.fileOps.ReadFile(path);
        return bytes ? Sha256Hex(bootjob::WithoutImageDigest(*bytes)) : "";
    }
    return FileSha256Hex(p.fileOps, path, [&p] { p.processes.PumpMessages(); }).value_or("");
}

void RecordKeeper::NoteContents() {
    for (auto& f : entry().files) f.hash = StagedFileHash(p_, f.path);
    Save();
}

void RecordKeeper::NoteImageCopy(const std::string& copy) {
    entry().imageCopy = copy;
    entry().imageCopyHash = FileSha256Hex(p_.fileOps, copy, [this] { p_.processes.PumpMessages(); }).value_or("");
    Save();
}

void RecordKeeper::MbrToolRunning() {
    entry().mbrCode = "rewriting";
    Save();
}

void RecordKeeper::MbrToolDone(bool ran) {
    entry().mbrCode = ran ? "rewritten" : "";
    Save();
}

std::string RecordKeeper::OwnCopy(const char* extension) const { return OwnCopyPath(path_, number_, extension); }

bool RecordKeeper::Complete() {
    entry().complete = true;
    Save();
    return ok_;
}

void RecordKeeper::RolledBack(bool everything) {
    if (!everything) {
        entry().configUndone = true;
        Save();
        return;
    }
    const std::string copy = entry().configCopy;
    if (IsOwnCopy(copy)) (void)DeleteOwnFile(p_, copy);
    for (auto it = record_.stagings.begin(); it != record_.stagings.end(); ++it)
        if (it->number == number_) {
            record_.stagings.erase(it);
            break;
        }
    if (record_.stagings.empty())
        (void)DeleteRecordFiles(p_, path_);
    else
        (void)SaveRecord(p_, path_, record_);
}

}  // namespace qw
