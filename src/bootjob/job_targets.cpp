#include "bootjob/job_targets.h"

#include <algorithm>

#include "bootjob/name_case.h"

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

ImageFile ImageOf(const GhostCommand& c, const std::string& writtenSha256) {
    const bool load = c.mode == "pload";
    return ImageFile{load ? c.srcId : c.dstId, load ? c.src.path : c.dst.path, load ? c.imageSha256 : writtenSha256};
}

bool LoadsImage(const GhostCommand& load, const ImageFile& image) {
    return load.mode == "pload" && load.srcId && image.home && *load.srcId == *image.home &&
           SameNameIgnoringCase(load.src.path, image.path);
}

std::string WithImageDigest(const std::string& line, const std::string& sha256Hex) {
    const std::string token = " -qwimage=" + ImageDigestText(sha256Hex);
    const std::size_t lastQuote = line.rfind('"');
    const std::size_t from = lastQuote == std::string::npos ? 0 : lastQuote + 1;
    std::string lower = line;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t at = lower.find(" -qwimage=", from);
    if (at == std::string::npos) {
        std::size_t end = line.size();
        while (end > from && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
        return line.substr(0, end) + token + line.substr(end);
    }
    std::size_t end = line.find_first_of(" \t", at + 1);
    if (end == std::string::npos) end = line.size();
    return line.substr(0, at) + token + line.substr(end);
}

std::string WithoutImageDigest(const std::string& bytes) {
    const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
    const std::string line = bytes.substr(0, lineEnd);
    const std::size_t lastQuote = line.rfind('"');
    const std::size_t from = lastQuote == std::string::npos ? 0 : lastQuote + 1;
    std::string lower = line;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t at = lower.find(" -qwimage=", from);
    if (at == std::string::npos) return bytes;
    std::size_t end = line.find_first_of(" \t\r", at + 1);
    if (end == std::string::npos) end = line.size();
    return bytes.substr(0, at) + bytes.substr(end);
}

}  // namespace qw::bootjob
