#include "bootjob/job_targets.h"

namespace qw::bootjob {

std::optional<JobTargets> ResolveJobTargets(const std::vector<NumberedDisk>& disks, const GhostCommand& cmd,
                                            std::string& why) {
    // Without identities a number is only a guess at which disk the staging meant: the job
    // is refused rather than run on whatever partition the guess lands on.
    if (!cmd.srcId || !cmd.dstId) {
        why = std::string("the job names no identity for its ") + (!cmd.srcId ? "source (-qwsrc)" : "target (-qwdst)");
        return std::nullopt;
    }
    // A load takes its image only as it was when the job was staged.
    if (cmd.mode == "pload" && cmd.imageSha256.empty()) {
        why = "the job names no digest of its image (-qwimage)";
        return std::nullopt;
    }
    std::string srcWhy, dstWhy;
    const auto src = ResolveIdentifiedRef(disks, cmd.src.disk, cmd.src.partition, cmd.noUsb, *cmd.srcId, srcWhy);
    const auto dst = ResolveIdentifiedRef(disks, cmd.dst.disk, cmd.dst.partition, cmd.noUsb, *cmd.dstId, dstWhy);
    if (!src) {
        why = "source: " + srcWhy;
        return std::nullopt;
    }
    if (!dst) {
        why = "target: " + dstWhy;
        return std::nullopt;
    }
    return JobTargets{*src, *dst};
}

}  // namespace qw::bootjob
