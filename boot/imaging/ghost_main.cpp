// qwghost: the imaging tool the boot-time runner starts for the job's first line, with the
// line's command tail split as a DOS program receives it. It restores a partition from an
// image file (pload) or dumps it into one (pdump); see docs/imaging-tool.md. On failure it
// writes "Ghost aborted: <why>" into the error file (-afile) in its working folder and exits
// 1 having changed nothing it was not asked to change, or 3 when a restore failed after it
// began formatting the target partition (the runner then keeps the job for another attempt).
// A restore takes only the image whose SHA-256 the job names; a dump that succeeded leaves
// the new image's SHA-256 in GHOSTSHA.TXT in the working folder for the runner.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bootjob/job_attempts.h"
#include "ghost_plan.h"
#include "image_ops.h"
#include "in_place_removal.h"
#include "bootjob/name_case.h"
#include "linux_disks.h"
#include "linux_volume.h"
#include "boottime/machine.h"
#include "boottime/volume_paths.h"

namespace {

using qw::boottime::DiskInfo;
using qw::boottime::PartitionInfo;

void Say(const std::string& line) { std::cout << "qwghost: " << line << std::endl; }

int Abort(const std::string& errorFile, const std::string& why, int status = 1) {
    Say("aborted: " + why);
    std::ofstream out(errorFile, std::ios::binary | std::ios::trunc);
    out << "Ghost aborted: " << why << "\r\n";
    return status;
}

// Where the kernel mounted a device, from /proc/self/mounts; empty when it is not mounted.
std::string MountPointOf(const std::string& device) {
    std::ifstream in("/proc/self/mounts");
    std::string source, target, rest;
    while (in >> source >> target && std::getline(in, rest))
        if (source == device) return target;
    return "";
}

std::string Name(const std::vector<DiskInfo>& disks, qw::bootjob::PartitionIndex at) {
    return disks[at.disk].partitions[at.partition].device;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string errorFile = qw::imaging::ErrorFileOf(args);
    const char* line = getenv("QW_JOB_LINE");

    // A digest of an earlier run must not pass for this one's.
    unlink(qw::boottime::kImageDigestFile);
    std::string why;
    if (!qw::imaging::CheckGhostArguments(args, line ? line : "", why)) return Abort(errorFile, why);
    std::vector<std::string> notes;
    const std::vector<DiskInfo> disks = qw::boottime::LinuxDisks(notes);
    for (const auto& n : notes) Say(n);
    std::vector<qw::bootjob::NumberedDisk> numbered;
    std::vector<qw::bootjob::PartitionIndex> encrypted;
    for (size_t d = 0; d < disks.size(); ++d) {
        qw::bootjob::NumberedDisk n;
        n.usb = disks[d].usb;
        n.identity = disks[d].Identity();
        for (size_t p = 0; p < disks[d].partitions.size(); ++p) {
            n.partitionOffsets.push_back(disks[d].partitions[p].offset);
            if (disks[d].partitions[p].bitlocker) encrypted.push_back({d, p});
        }
        numbered.push_back(n);
    }
    const auto plan = qw::imaging::PlanGhostRun(args, line ? line : "", numbered, encrypted, why);
    if (!plan) return Abort(errorFile, why);
    const PartitionInfo& part = disks[plan->partition.disk].partitions[plan->partition.partition];
    const PartitionInfo& home = disks[plan->imageHome.disk].partitions[plan->imageHome.partition];
    if (part.device.empty() || home.device.empty()) return Abort(errorFile, "a partition has no device node");
    if (!MountPointOf(part.device).empty())
        return Abort(errorFile, part.device + " is mounted; the clone needs it to itself");

    auto volume = qw::boottime::MountLinuxVolume(home, !plan->restore, why);
    if (!volume) return Abort(errorFile, "cannot open the partition " + home.device + " holding the image: " + why);
    const std::string root = MountPointOf(home.device);
    std::string closeWhy;
    const auto finish = [&](int status) {
        if (!volume->Close(closeWhy) && status == 0) return Abort(errorFile, "closing " + home.device + ": " + closeWhy);
        return status;
    };
    if (root.empty()) return finish(Abort(errorFile, "cannot find where " + home.device + " is mounted"));

    qw::imaging::OpResult r;
    if (plan->inPlace) {
        // No format: the image stays where it is while the partition around it is emptied.
        const auto path = qw::boottime::FindOnVolume(*volume, plan->imagePath);
        if (!path) return finish(Abort(errorFile, "cannot open the image file " + plan->imagePath));
        Say("loading " + part.device + " in place from its own " + plan->imagePath + " partition " +
            std::to_string(plan->imagePartition) + "; \\QWGhost and the boot path stay");
        Say("the job names the image by SHA-256 " + plan->imageSha256);
        qw::imaging::ApplyOptions o;
        o.progress = Say;
        o.imageSha256 = plan->imageSha256;
        const std::string image = root + "/" + *path;
        r = qw::imaging::CheckInPlace(image, plan->imagePartition, part.device, qw::imaging::KeptBytes(root), o);
        if (!r.ok) return finish(Abort(errorFile, r.reason));
        const std::string sha256 = r.sha256;
        if (!volume->Close(closeWhy)) return Abort(errorFile, "closing " + home.device + ": " + closeWhy);
        volume.reset();
        const auto touched = [&](const std::string& why) {
            return Abort(errorFile, why, qw::bootjob::kToolStatusTargetTouched);
        };
        {
            auto rw = qw::boottime::MountLinuxVolume(part, true, why);
            if (!rw) return Abort(errorFile, "cannot open " + part.device + " read-write to empty it: " + why);
            const std::string at = MountPointOf(part.device);
            // From here on the partition changes; a run cut short is repeated from the start.
            std::string removeWhy;
            const bool removed = !at.empty() && qw::imaging::RemoveAllButKept(at, Say, removeWhy);
            if (!rw->Close(closeWhy)) return touched("closing " + part.device + " after the removal: " + closeWhy);
            if (at.empty()) return Abort(errorFile, "cannot find where " + part.device + " is mounted");
            if (!removed) return touched("emptying " + part.device + " failed: " + removeWhy);
        }
        volume = qw::boottime::MountLinuxVolume(home, false, why);
        if (!volume) return touched("cannot open " + home.device + " again to read the image: " + why);
        const std::string again = MountPointOf(home.device);
        const auto pathAgain = qw::boottime::FindOnVolume(*volume, plan->imagePath);
        if (again.empty() || !pathAgain)
            return finish(touched("cannot open the image file " + plan->imagePath + " again"));
        std::string listWhy;
        const std::vector<std::string> kept = qw::imaging::RootNames(again, listWhy);
        if (!listWhy.empty()) return finish(touched(listWhy));
        const auto holds = [&](const std::string& name) {
            for (const auto& k : kept)
                if (qw::bootjob::SameNameIgnoringCase(k, name)) return true;
            return false;
        };
        r = qw::imaging::ApplyInPlace(again + "/" + *pathAgain, plan->imagePartition, part.device, holds, o);
        if (!r.ok) return finish(touched(r.reason));
        r.sha256 = sha256;
    } else if (plan->restore) {
        const auto path = qw::boottime::FindOnVolume(*volume, plan->imagePath);
        if (!path) return finish(Abort(errorFile, "cannot open the image file " + plan->imagePath));
        Say("restoring " + Name(disks, plan->partition) + " from " + home.device + " " + plan->imagePath +
            " partition " + std::to_string(plan->imagePartition));
        qw::imaging::ApplyOptions o;
        o.progress = Say;
        o.imageSha256 = plan->imageSha256;
        o.targetEncrypted = plan->targetEncrypted;
        if (plan->targetEncrypted) Say(part.device + " is BitLocker-encrypted: the format takes the encryption away");
        Say("the job names the image by SHA-256 " + plan->imageSha256);
        r = qw::imaging::ApplyImage(root + "/" + *path, plan->imagePartition, part.device, o);
    } else {
        const auto path = qw::boottime::PathForWrite(*volume, plan->imagePath);
        if (!path) return finish(Abort(errorFile, "cannot create the image file " + plan->imagePath));
        Say("dumping " + part.device + " into " + home.device + " " + plan->imagePath);
        qw::imaging::CaptureOptions o;
        o.compression = plan->compression;
        o.progress = Say;
        r = qw::imaging::CaptureImage(part.device, root + "/" + *path, o);
    }
    if (!r.ok)
        return finish(Abort(errorFile, r.reason, r.targetTouched ? qw::bootjob::kToolStatusTargetTouched : 1));
    if (plan->restore) Say("the image's SHA-256 is " + r.sha256 + ", the one the job names");
    const int status = finish(0);
    if (status != 0) return status;
    if (!plan->restore) {
        // The runner gives the lasting restore entry's job this digest: the image just made.
        std::ofstream digest(qw::boottime::kImageDigestFile, std::ios::binary | std::ios::trunc);
        digest << "sha256:" << r.sha256 << "\r\n";
        digest.close();
        Say(digest ? "the new image's SHA-256 is " + r.sha256 + " (" + qw::boottime::kImageDigestFile + ")"
                   : std::string("cannot write ") + qw::boottime::kImageDigestFile);
    }
    Say("done");
    return 0;
}
