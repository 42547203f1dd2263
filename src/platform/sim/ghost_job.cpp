#include "platform/sim/ghost_job.h"

#include <fstream>
#include <sstream>

#include "bootjob/capture_rules.h"
#include "bootjob/cp936.h"
#include "bootjob/ghost_numbering.h"
#include "bootjob/job_targets.h"
#include "catalogue/sevenzip_reader.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_image.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

// The machine's disks in firmware order as the shared numbering rule reads them.
std::vector<bootjob::NumberedDisk> Numbered(const SimMachine& m, const std::vector<const SimDisk*>& order) {
    std::vector<bootjob::NumberedDisk> disks;
    for (const SimDisk* d : order) {
        bootjob::NumberedDisk n;
        n.usb = d->bus == "usb";
        n.identity = m.DiskIdentity(*d);
        for (const auto& p : d->partitions) n.partitionOffsets.push_back(static_cast<uint64_t>(p.offset));
        disks.push_back(n);
    }
    return disks;
}

std::string RefText(const GhostRef& r) { return std::to_string(r.disk) + ":" + std::to_string(r.partition); }

GhostRun Failed(const std::string& why) {
    GhostRun r;
    r.started = true;
    r.exitStatus = 1;
    r.errorText = "Ghost aborted: " + why;
    r.summary = "the imaging tool failed: " + why;
    return r;
}

bool IsNtfs(const SimPartition& p) { return EqualsIgnoreAsciiCase(p.fileSystem, "NTFS"); }

// What a capture of the partition takes: its used bytes without the page, hibernation and
// swap files, at about half by LZX.
uint64_t CapturedImageBytes(const SimMachine& m, const SimPartition& p) {
    uint64_t data = static_cast<uint64_t>(p.length) - m.FreeBytes(p);
    for (const char* name : bootjob::kLeftOutOfCapture) {
        std::error_code ec;
        const fs::path file = PathInVolume(m.VolumeFolder(p), name);
        if (!fs::is_regular_file(file, ec)) continue;
        const uint64_t size = static_cast<uint64_t>(fs::file_size(file, ec));
        if (!ec) data = size < data ? data - size : 0;
    }
    return data / 2;
}

// As the real tool says it: an image file on an encrypted partition cannot be reached.
std::string EncryptedHome(const GhostRef& file) {
    return "the image file " + file.path + " lies on partition " + RefText(file) +
           ", which is BitLocker-encrypted and cannot be read or written here; nothing was changed";
}

// The power off while it writes, or a failure after it began writing.
GhostRun Cut(ToolEnding ending, const std::string& what) {
    GhostRun r;
    r.started = true;
    if (ending == ToolEnding::PowerCut) {
        r.powerCut = true;
        r.summary = "the power goes off while the imaging tool runs (" + what + ")";
    } else {
        r.exitStatus = 3;
        r.errorText = "Ghost aborted: writing stopped (" + what + ")";
        r.summary = "the imaging tool failed after it began writing (" + what + ")";
    }
    return r;
}

// A clone that cannot be done still meets the ending a test asked for: the tool had not
// written anything yet.
GhostRun FailedOr(ToolEnding ending, const std::string& why) {
    return ending == ToolEnding::AsItGoes ? Failed(why) : Cut(ending, "nothing written yet: " + why);
}

}  // namespace

std::vector<const SimDisk*> GhostDiskOrder(const SimMachine& m, bool noUsb) {
    const auto order = BiosDiskOrder(m);
    std::vector<const SimDisk*> seen;
    for (std::size_t d : bootjob::GhostDiskIndexes(Numbered(m, order), noUsb)) seen.push_back(order[d]);
    return seen;
}

std::string GhostRefOf(const SimMachine& m, const SimPartition& partition, bool noUsb) {
    const auto order = BiosDiskOrder(m);
    for (std::size_t d = 0; d < order.size(); ++d)
        for (std::size_t p = 0; p < order[d]->partitions.size(); ++p)
            if (&order[d]->partitions[p] == &partition)
                return bootjob::GhostRefText(Numbered(m, order), {d, p}, noUsb);
    return "";
}

std::optional<bootjob::PartitionIdentity> GhostIdentityOf(const SimMachine& m, const GhostRef& ref, bool noUsb) {
    const auto order = BiosDiskOrder(m);
    const auto disks = Numbered(m, order);
    const auto at = bootjob::ResolveGhostRef(disks, ref.disk, ref.partition, noUsb);
    if (!at) return std::nullopt;
    return bootjob::PartitionIdentity{disks[at->disk].identity, disks[at->disk].partitionOffsets[at->partition]};
}

std::string IdentifiedGhostLine(const SimMachine& m, const std::string& line) {
    // A job file's line is code page 936; the volumes' names are UTF-8.
    const auto text = bootjob::Cp936ToUtf8(line);
    const auto cmd = ParseGhostCommand(text.value_or(line));
    if (!cmd) return line;
    const bootjob::PartitionIdentity nowhere{"mbr:00000000", 0};
    const auto src = GhostIdentityOf(m, cmd->src, cmd->noUsb).value_or(nowhere);
    const auto dst = GhostIdentityOf(m, cmd->dst, cmd->noUsb).value_or(nowhere);
    std::string out = line + " -qwsrc=" + bootjob::PartitionIdentityText(src) + " -qwdst=" + bootjob::PartitionIdentityText(dst);
    if (cmd->mode == "pload") {
        std::string digest(64, '0');
        const auto order = BiosDiskOrder(m);
        if (const auto at = bootjob::ResolveGhostRef(Numbered(m, order), cmd->src.disk, cmd->src.partition, cmd->noUsb)) {
            const fs::path file = PathInVolume(m.VolumeFolder(order[at->disk]->partitions[at->partition]), cmd->src.path);
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) digest = Sha256Hex(ReadHostFile(file));
        }
        out += " -qwimage=" + bootjob::ImageDigestText(digest);
    }
    return out;
}

GhostRun RunGhostLine(SimMachine& m, const std::string& line, ToolEnding ending) {
    std::string why;
    const auto cmd = ParseGhostCommand(line, &why);
    if (!cmd) {
        GhostRun r;
        r.started = why.rfind("Bad command", 0) != 0;
        r.exitStatus = r.started ? 1 : -1;
        r.errorText = r.started ? "Ghost aborted: " + why : "";
        r.summary = r.started ? "the imaging tool refused its command line: " + why : "DOS: " + why;
        return r;
    }
    if (!cmd->sure) {
        // At boot nobody is there to confirm: the tool refuses such a line, as the real one does.
        GhostRun r;
        r.started = true;
        r.exitStatus = 1;
        r.errorText = "Ghost aborted: -sure is missing: at boot there is nobody to confirm the clone";
        r.summary = "the imaging tool refused its command line: -sure is missing";
        return r;
    }
    const auto order = BiosDiskOrder(m);
    const auto targets = bootjob::ResolveJobTargets(Numbered(m, order), *cmd, why);
    if (!targets) return FailedOr(ending, why);
    const SimPartition* src = &order[targets->src.disk]->partitions[targets->src.partition];
    const SimPartition* dst = &order[targets->dst.disk]->partitions[targets->dst.partition];

    GhostRun r;
    r.started = true;
    if (cmd->mode == "pload") {
        // As the real tool says it: an image on its target only with -qwinplace, and that
        // switch only for an image on its target.
        if (src == dst && !cmd->inPlace)
            return FailedOr(ending, "the image file " + cmd->src.path + " lies on the partition " + RefText(cmd->dst) +
                                        " itself");
        if (src != dst && cmd->inPlace)
            return FailedOr(ending, "-qwinplace is given, but the image file " + cmd->src.path + " lies on partition " +
                                        RefText(cmd->src) + ", not on the partition " + RefText(cmd->dst) + " itself");
        if (m.IsBitLocker(*src)) return FailedOr(ending, EncryptedHome(cmd->src));
        const fs::path file = PathInVolume(m.VolumeFolder(*src), cmd->src.path);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return FailedOr(ending, "cannot open the image file " + RefText(cmd->src) + cmd->src.path);
        const std::string bytes = ReadHostFile(file);
        if (const std::string digest = Sha256Hex(bytes); digest != cmd->imageSha256)
            return FailedOr(ending, "the image file " + cmd->src.path + " is not the one the job was staged with (SHA-256 " +
                                        digest + ", the job's " + cmd->imageSha256 + ")");
        const auto image = ParseImage(bytes, &why);
        if (!image) return FailedOr(ending, "the image file " + cmd->src.path + " is damaged (" + why + ")");
        if (static_cast<size_t>(cmd->src.imagePartition) > image->partitions.size())
            return FailedOr(ending, "the image holds no partition " + std::to_string(cmd->src.imagePartition));
        // The tool formats the target NTFS: a partition of another file system would end up
        // NTFS under its old partition type, which no staging may lead to.
        if (!IsNtfs(*dst))
            return FailedOr(ending, "partition " + RefText(cmd->dst) + " is " + dst->fileSystem +
                                        ", formatting it NTFS would leave its partition type wrong");
        ImagePartition content = image->partitions[cmd->src.imagePartition - 1];
        if (cmd->inPlace) {
            // No format: the partition is emptied but what it keeps, the image applied beside it.
            if (ending != ToolEnding::AsItGoes) {
                ApplyInPlace(m, *dst, content, content.entries.size() / 2);
                return Cut(ending, "partition " + RefText(cmd->dst) + " = " + PartitionName(*dst) +
                                       " emptied but what it keeps, " + std::to_string(content.entries.size() / 2) +
                                       " of the image's entries applied");
            }
            ApplyInPlace(m, *dst, content);
            r.summary = "partition " + RefText(cmd->dst) + " = " + PartitionName(*dst) + " loaded in place from its image " +
                        cmd->src.path + " partition " + std::to_string(cmd->src.imagePartition) +
                        "; \\QWGhost and the boot path kept";
            r.succeeded = true;
            r.exitStatus = 0;
            return r;
        }
        // The format that begins the writing takes the target's encryption away.
        if (m.IsBitLocker(*dst)) m.SetBitLockerGone(*dst);
        if (ending != ToolEnding::AsItGoes) {
            content.entries.resize(content.entries.size() / 2);
            ReplaceVolume(m, *dst, content);
            return Cut(ending, "partition " + RefText(cmd->dst) + " = " + PartitionName(*dst) + " holds " +
                                   std::to_string(content.entries.size()) + " of the image's entries");
        }
        ReplaceVolume(m, *dst, content);
        r.summary = "partition " + RefText(cmd->dst) + " = " + PartitionName(*dst) + " loaded from image " +
                    RefText(cmd->src) + cmd->src.path + " (" + PartitionName(*src) + ") partition " +
                    std::to_string(cmd->src.imagePartition);
    } else {
        if (src == dst) return FailedOr(ending, "the image file " + cmd->dst.path + " would lie on the partition being dumped");
        if (m.IsBitLocker(*dst)) return FailedOr(ending, EncryptedHome(cmd->dst));
        if (m.IsBitLocker(*src))
            return FailedOr(ending, "partition " + RefText(cmd->src) +
                                        " is BitLocker-encrypted: its files cannot be read here, so it cannot be backed "
                                        "up; nothing was changed");
        if (!IsNtfs(*src))
            return FailedOr(ending, "partition " + RefText(cmd->src) + " is " + src->fileSystem + ", only NTFS can be captured");
        // The new image is written beside the old one, which stays until the new one is whole.
        if (const uint64_t bytes = CapturedImageBytes(m, *src); bytes > m.FreeBytes(*dst))
            return FailedOr(ending, "the image of about " + std::to_string(bytes / (1024 * 1024)) + " MB does not fit on " +
                                        RefText(cmd->dst) + ", the old image is kept");
        const fs::path file = PathInVolume(m.VolumeFolder(*dst), cmd->dst.path);
        std::error_code ec;
        if (!fs::is_directory(file.parent_path(), ec) || fs::is_directory(file, ec))
            return FailedOr(ending, "cannot create the image file " + RefText(cmd->dst) + cmd->dst.path);
        // The tool writes beside the old image and renames only a whole one.
        if (ending != ToolEnding::AsItGoes) return Cut(ending, "the old image " + cmd->dst.path + " is kept");
        SimImage image;
        image.partitions.push_back(CaptureVolume(m, *src));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << SerializeImage(image);
        if (!out) return FailedOr(ending, "cannot write the image file " + RefText(cmd->dst) + cmd->dst.path);
        out.close();
        StoreAttributes(m, file, 0x20);
        r.imageSha256 = Sha256Hex(SerializeImage(image));
        r.summary = "partition " + RefText(cmd->src) + " = " + PartitionName(*src) + " dumped to " + RefText(cmd->dst) +
                    cmd->dst.path + " (" + PartitionName(*dst) + ")";
    }
    r.succeeded = true;
    r.exitStatus = 0;
    return r;
}

}  // namespace qw::sim
