#pragma once
// The imaging operations over wimlib: an NTFS partition (block device or partition file)
// captured into a WIM image file, applied back, verified, listed. Every operation either
// succeeds or says why in one line, and leaves what it must not change unchanged: a restore
// verifies the whole image before it touches the partition, a capture writes beside the
// image and replaces it only with a whole, verified new one.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace qw::imaging {

struct OpResult {
    bool ok = false;
    std::string reason;          // why not, one line
    bool targetTouched = false;  // a failed restore had begun changing the partition (formatting it)
    std::string sha256;          // success: the image file's SHA-256 (lower-case hex), from its check
};

using Progress = std::function<void(const std::string& line)>;

struct CaptureOptions {
    int compression = 3;  // the -z level: 0 stores, 1 XPRESS, 2 to 9 LZX
    Progress progress;
};

struct ApplyOptions {
    std::string mkntfs;  // the mkntfs program; empty: looked for in /sbin, /usr/sbin, /bin
    // The SHA-256 the whole image file must have (lower-case hex): an image swapped since the
    // job was staged is refused before anything is written. Empty: any verified image.
    std::string imageSha256;
    // The target is BitLocker-encrypted: its old sectors are not read (they hold no boot code
    // or geometry to keep); the boot code comes from the image alone.
    bool targetEncrypted = false;
    Progress progress;
};

// The whole image: header and XML (the seal), the integrity table, every resource's hash,
// every image's metadata; `imageIndex` (from 1) must exist, 0 asks for none in particular.
// The result carries the file's SHA-256.
OpResult VerifyImage(const std::string& imagePath, int imageIndex = 0);

// One line per image: index, name, bytes, files, folders, whether it carries boot code.
OpResult ListImage(const std::string& imagePath, std::ostream& out);

// The partition into `imagePath`, through `imagePath` + ".qwnew" beside it; the result
// carries the new image's SHA-256, from the read that verified it.
OpResult CaptureImage(const std::string& partition, const std::string& imagePath, const CaptureOptions& options);

// Image `imageIndex` onto the partition: verify, check the size, format NTFS for the
// partition's place on its disk, put the image's boot code in, extract.
OpResult ApplyImage(const std::string& imagePath, int imageIndex, const std::string& partition,
                    const ApplyOptions& options);

// An in-place load, the image file on the partition itself (mounted read-only, so the path
// is readable while the partition is written underneath through its device):
// Before anything is removed: the whole image verified as ApplyImage verifies it, and the
// partition large enough for the image beside `keptBytes` of what it keeps. The result
// carries the image's SHA-256.
OpResult CheckInPlace(const std::string& imagePath, int imageIndex, const std::string& partition, uint64_t keptBytes,
                      const ApplyOptions& options);
// Once the partition holds only what it keeps: the image's root entries that
// bootjob::AppliedInPlace lets through, onto the partition beside the kept ones, without a
// format (the partition's boot code stays). `holds` says whether the partition has a root
// entry of that name (ignoring case). Every failure here has targetTouched set.
OpResult ApplyInPlace(const std::string& imagePath, int imageIndex, const std::string& partition,
                      const std::function<bool(const std::string&)>& holds, const ApplyOptions& options);

// The temporary name a capture writes first.
std::string CaptureTempName(const std::string& imagePath);

}  // namespace qw::imaging
