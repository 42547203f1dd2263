#include "deploy/job_file.h"

#include <stdexcept>

namespace qw {

namespace {

const char* const kRestoreSwitches = " -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\"";
const char* const kBackupSwitches = " -sure -rb -crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"";

}  // namespace

std::string BuildJobLine(JobKind kind, const DiskPartitionRef& s, const DiskPartitionRef& i, const std::string& p) {
    if (s.nil || i.nil) throw std::invalid_argument("BuildJobLine: a disk reference is nil");
    const std::string head = "Ghost.exe -nousb -clone,mode=";
    if (s.disk == 1) {
        if (kind == JobKind::Restore)
            return head + "pload,src=\"" + i.Text() + p + ":1\",dst=" + s.Text() + kRestoreSwitches;
        return head + "pdump,src=\"" + s.Text() + "\",dst=\"" + i.Text() + p + "\"" + kBackupSwitches;
    }
    // The system disk becomes disk 1 for the tool; disks in front of it move up by one.
    // An image on the system disk itself is on disk 1 too (keeping its old number would
    // name another disk).
    const int n = i.disk == s.disk ? 1 : (i.disk < s.disk ? i.disk + 1 : i.disk);
    const std::string image = std::to_string(n) + ":" + std::to_string(i.partition) + p;
    const std::string system = "1:" + std::to_string(s.partition);
    if (kind == JobKind::Restore)
        return head + "pload,src=\"" + image + ":1\",dst=\"" + system + "\"" + kRestoreSwitches;
    return head + "pdump,src=\"" + system + "\",dst=\"" + image + "\"" + kBackupSwitches;
}

std::optional<std::string> JobFileBytes(TextCodec& codec, const std::string& line1) {
    return codec.Utf8ToCp936(line1 + "\r\nrestart\r\n");
}

bool WriteJobFile(Platform& platform, const std::string& root, const std::string& jobFile, const std::string& line1) {
    const auto bytes = JobFileBytes(platform.codec, line1);
    return bytes && platform.fileOps.WriteFileAdminOnly(root + "\\" + jobFile, *bytes);
}

}  // namespace qw
