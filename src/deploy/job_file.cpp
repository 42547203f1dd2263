#include "deploy/job_file.h"

#include <stdexcept>

namespace qw {

namespace {

const char* const kRestoreSwitches = " -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\"";
const char* const kBackupSwitches = " -sure -rb -crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"";

}  // namespace

std::string BuildJobLine(JobKind kind, const DiskPartitionRef& s, const DiskPartitionRef& i, const std::string& p,
                         const JobIdentities& ids) {
    if (s.nil || i.nil) throw std::invalid_argument("BuildJobLine: a disk reference is nil");
    const bool restore = kind == JobKind::Restore;
    if (!restore && s == i) throw std::invalid_argument("BuildJobLine: a dump into the partition it reads");
    // A restore without a digest (the lasting entry before any backup made its image) is
    // refused by the tool until a backup records one.
    if (!ids.imageSha256.empty() && !bootjob::ParseImageDigest(bootjob::ImageDigestText(ids.imageSha256)))
        throw std::invalid_argument("BuildJobLine: the image's SHA-256 is not 64 hex digits");
    const std::string own =
        " -qwsrc=" + bootjob::PartitionIdentityText(restore ? ids.image : ids.system) +
        " -qwdst=" + bootjob::PartitionIdentityText(restore ? ids.system : ids.image) +
        (restore && !ids.imageSha256.empty() ? " -qwimage=" + bootjob::ImageDigestText(ids.imageSha256) : std::string()) +
        // The tool keeps \QWGhost, where the image lies, instead of formatting the partition.
        (restore && s == i ? " -qwinplace" : "") + (ids.byIdentity ? " -qwbyid" : "");
    const std::string head = "Ghost.exe -nousb -clone,mode=";
    if (s.disk == 1) {
        if (restore) return head + "pload,src=\"" + i.Text() + p + ":1\",dst=" + s.Text() + kRestoreSwitches + own;
        return head + "pdump,src=\"" + s.Text() + "\",dst=\"" + i.Text() + p + "\"" + kBackupSwitches + own;
    }
    // The numbers are already the tool's (the firmware's order): a system disk that is not
    // the one the firmware starts keeps its own number rather than being called disk 1.
    if (restore) return head + "pload,src=\"" + i.Text() + p + ":1\",dst=\"" + s.Text() + "\"" + kRestoreSwitches + own;
    return head + "pdump,src=\"" + s.Text() + "\",dst=\"" + i.Text() + p + "\"" + kBackupSwitches + own;
}

std::optional<std::string> JobFileBytes(TextCodec& codec, const std::string& line1) {
    return codec.Utf8ToCp936(line1 + "\r\nrestart\r\n");
}

bool WriteJobFile(Platform& platform, const std::string& root, const std::string& jobFile, const std::string& line1) {
    const auto bytes = JobFileBytes(platform.codec, line1);
    return bytes && platform.fileOps.WriteFileAdminOnly(root + "\\" + jobFile, *bytes);
}

}  // namespace qw
