#include "bootjob/job_targets.h"

#include <algorithm>
#include <utility>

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
    const auto src =
        ResolveIdentifiedRef(disks, cmd.src.disk, cmd.src.partition, cmd.noUsb, *cmd.srcId, cmd.byIdentity, srcWhy);
    const auto dst =
        ResolveIdentifiedRef(disks, cmd.dst.disk, cmd.dst.partition, cmd.noUsb, *cmd.dstId, cmd.byIdentity, dstWhy);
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

namespace {

// Where line 1's " -qwimage=..." lies, [begin, end); begin is npos when the line has none. Only
// what follows the line's last quoted stretch is searched: nothing there can be a path's byte.
std::pair<std::size_t, std::size_t> DigestToken(const std::string& line) {
    const std::size_t lastQuote = line.rfind('"');
    const std::size_t from = lastQuote == std::string::npos ? 0 : lastQuote + 1;
    std::string lower = line;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t at = lower.find(" -qwimage=", from);
    if (at == std::string::npos) {
        std::size_t end = line.size();
        while (end > from && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
        return {std::string::npos, end};
    }
    return {at, std::min(line.find_first_of(" \t\r", at + 1), line.size())};
}

}  // namespace

std::string WithImageDigest(const std::string& line, const std::string& sha256Hex) {
    const auto [at, end] = DigestToken(line);
    const std::string token = " -qwimage=" + ImageDigestText(sha256Hex);
    return line.substr(0, at == std::string::npos ? end : at) + token + line.substr(end);
}

std::string WithoutImageDigest(const std::string& bytes) {
    const auto [at, end] = DigestToken(bytes.substr(0, std::min(bytes.find('\n'), bytes.size())));
    return at == std::string::npos ? bytes : bytes.substr(0, at) + bytes.substr(end);
}

}  // namespace qw::bootjob
