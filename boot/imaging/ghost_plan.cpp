#include "ghost_plan.h"

#include <algorithm>

#include "bootjob/job_targets.h"
#include "bootjob/utf8.h"

namespace qw::imaging {

namespace {

std::string RefText(const bootjob::GhostRef& r) { return std::to_string(r.disk) + ":" + std::to_string(r.partition); }

}  // namespace

std::string ErrorFileOf(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        std::string head = a.substr(0, 7);
        for (char& c : head)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Only a plain file name: the file lands in the tool's working folder.
        if (head == "-afile=" && a.size() > 7 && a.find_first_of("/\\:", 7) == std::string::npos && a.substr(7) != "." &&
            a.substr(7) != "..")
            return a.substr(7);
    }
    return "GHOSTERR.TXT";
}

std::optional<bootjob::GhostArguments> CheckGhostArguments(const std::vector<std::string>& args,
                                                          const std::string& jobLine, std::string& why) {
    // The runner reads the job from code page 936 into UTF-8, the names' encoding on the
    // volumes; other bytes would name a file that is not there.
    for (const auto& a : args)
        if (!bootjob::IsUtf8(a)) {
            why = "an argument is no UTF-8 text";
            return std::nullopt;
        }
    if (!jobLine.empty() && !bootjob::IsUtf8(jobLine)) {
        why = "the job line is no UTF-8 text";
        return std::nullopt;
    }
    auto parsed = bootjob::ParseGhostArguments(args, &why);
    if (!parsed) return std::nullopt;
    if (!jobLine.empty()) {
        std::string lineWhy;
        if (!bootjob::ParseGhostCommand(jobLine, &lineWhy)) {
            why = "the job line is refused: " + lineWhy;
            return std::nullopt;
        }
        if (bootjob::SplitDosArguments(bootjob::CommandTail(jobLine)) != args) {
            why = "the arguments are not the job line's";
            return std::nullopt;
        }
    }
    const bootjob::GhostCommand& cmd = parsed->command;
    if (!cmd.sure) {
        why = "-sure is missing: at boot there is nobody to confirm the clone";
        return std::nullopt;
    }
    if (cmd.errorFile != ErrorFileOf(args) && !cmd.errorFile.empty()) {
        why = "the error file " + cmd.errorFile + " is no plain file name";
        return std::nullopt;
    }
    return parsed;
}

std::optional<GhostPlan> PlanGhostRun(const std::vector<std::string>& args, const std::string& jobLine,
                                      const std::vector<bootjob::NumberedDisk>& disks,
                                      const std::vector<bootjob::PartitionIndex>& encrypted, std::string& why) {
    const auto parsed = CheckGhostArguments(args, jobLine, why);
    if (!parsed) return std::nullopt;
    const bootjob::GhostCommand& cmd = parsed->command;
    GhostPlan plan;
    plan.restore = cmd.mode == "pload";
    plan.compression = parsed->compression;
    plan.errorFile = ErrorFileOf(args);
    const bootjob::GhostRef& part = plan.restore ? cmd.dst : cmd.src;
    const bootjob::GhostRef& file = plan.restore ? cmd.src : cmd.dst;
    const auto targets = bootjob::ResolveJobTargets(disks, cmd, why);
    if (!targets) return std::nullopt;
    const bootjob::PartitionIndex* p = plan.restore ? &targets->dst : &targets->src;
    const bootjob::PartitionIndex* f = plan.restore ? &targets->src : &targets->dst;
    const bool inPlace = plan.restore && cmd.inPlace;
    if (*p == *f && !inPlace) {
        why = "the image file " + file.path + " lies on the partition " + RefText(part) + " itself";
        return std::nullopt;
    }
    if (inPlace && *p != *f) {
        why = "-qwinplace is given, but the image file " + file.path + " lies on partition " + RefText(file) +
              ", not on the partition " + RefText(part) + " itself";
        return std::nullopt;
    }
    const auto isEncrypted = [&](const bootjob::PartitionIndex& at) {
        return std::find(encrypted.begin(), encrypted.end(), at) != encrypted.end();
    };
    // ntfs-3g reads no encrypted volume: neither an image in it nor its files can be reached.
    if (isEncrypted(*f)) {
        why = "the image file " + file.path + " lies on partition " + RefText(file) +
              ", which is BitLocker-encrypted and cannot be read or written here; nothing was changed";
        return std::nullopt;
    }
    if (!plan.restore && isEncrypted(*p)) {
        why = "partition " + RefText(part) +
              " is BitLocker-encrypted: its files cannot be read here, so it cannot be backed up; nothing was changed";
        return std::nullopt;
    }
    plan.targetEncrypted = plan.restore && isEncrypted(*p);
    plan.inPlace = inPlace;
    plan.partition = *p;
    plan.imageHome = *f;
    plan.imagePath = file.path;
    plan.imagePartition = plan.restore ? file.imagePartition : 0;
    plan.imageSha256 = cmd.imageSha256;
    return plan;
}

}  // namespace qw::imaging
