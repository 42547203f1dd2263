#include "image_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <wimlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "boot_sector.h"
#include "bootjob/capture_rules.h"
#include "bootjob/in_place.h"
#include "image_check.h"
#include "image_seal.h"
#include "partition_io.h"

namespace qw::imaging {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBootProperty = "QWBOOTSECTORS";
// What a capture leaves out, as Ghost does: the paging and hibernation files.

OpResult Fail(const std::string& why) { return {false, why, false, ""}; }
OpResult Ok(const std::string& sha256 = "") { return {true, "", false, sha256}; }
// A failure after the partition began to change: the boot-time runner keeps the job for
// another attempt.
OpResult Touched(const std::string& why) { return {false, why, true, ""}; }

std::string WimError(int code) { return wimlib_get_error_string(static_cast<wimlib_error_code>(code)); }

struct WimCloser {
    void operator()(WIMStruct* w) const { wimlib_free(w); }
};
using Wim = std::unique_ptr<WIMStruct, WimCloser>;

struct ProgressContext {
    Progress out;
    const char* what = "";
    int lastPercent = -1;
};

enum wimlib_progress_status OnProgress(enum wimlib_progress_msg msg, union wimlib_progress_info* info, void* ctx) {
    auto* p = static_cast<ProgressContext*>(ctx);
    uint64_t done = 0, total = 0;
    if (msg == WIMLIB_PROGRESS_MSG_WRITE_STREAMS) {
        done = info->write_streams.completed_bytes;
        total = info->write_streams.total_bytes;
    } else if (msg == WIMLIB_PROGRESS_MSG_EXTRACT_STREAMS) {
        done = info->extract.completed_bytes;
        total = info->extract.total_bytes;
    } else if (msg == WIMLIB_PROGRESS_MSG_VERIFY_STREAMS) {
        done = info->verify_streams.completed_bytes;
        total = info->verify_streams.total_bytes;
    } else {
        return WIMLIB_PROGRESS_STATUS_CONTINUE;
    }
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (p->out && percent / 10 != p->lastPercent / 10) {
        p->lastPercent = percent;
        p->out(std::string(p->what) + " " + std::to_string(percent) + "%");
    }
    return WIMLIB_PROGRESS_STATUS_CONTINUE;
}

bool Init(std::string& why) {
    static int status = wimlib_global_init(WIMLIB_INIT_FLAG_ASSUME_UTF8);
    if (status) why = "wimlib: " + WimError(status);
    return status == 0;
}

// Reads the seal's parts and checks them; empty when the image's header and XML are whole.
std::string CheckSealAndLayout(const std::string& path, WimLayout& layout) {
    std::string why;
    const auto size = PartitionSize(path, why);
    if (!size) return why;
    std::string header;
    if (*size < kWimHeaderSize) return "it is no WIM image (the file is too short)";
    if (!ReadAt(path, 0, kWimHeaderSize, header, why)) return why;
    const auto l = ReadWimHeader(header, why);
    if (!l) return why;
    layout = *l;
    if (layout.end > *size) return "the file is cut short (" + std::to_string(*size) + " of " +
                                   std::to_string(layout.end) + " bytes)";
    if (layout.end < *size) return "bytes follow the image's end";
    if (layout.integrity.size == 0 || layout.integrity.offset == 0) return "it has no integrity table";
    if (layout.xml.size > (64u << 20)) return "its XML data are implausibly large";
    std::string xml;
    if (!ReadAt(path, layout.xml.offset, static_cast<std::size_t>(layout.xml.size), xml, why)) return why;
    const auto stored = StoredSeal(xml);
    const auto computed = ComputeSeal(header, xml);
    if (!stored || !computed) return "it carries no check value of this tool";
    if (*stored != *computed) return "its header or XML data are damaged (check value differs)";
    return "";
}

// Reads the whole file once, in order: every chunk the integrity table lists is checked as
// it ends (what wimlib's own integrity check does, over the same bytes), and the SHA-256 of
// the whole file comes from the same read. Empty when the file is whole; `sha256` is set.
std::string CheckWholeFile(const std::string& path, const WimLayout& layout, const Progress& progress,
                           std::string& sha256) {
    std::string why;
    const auto checkedEnd = IntegrityCheckedEnd(layout, why);
    if (!checkedEnd) return why;
    const WimRegion& t = layout.integrity;
    // wimlib writes the table uncompressed; nothing else of this tool's is read.
    if ((t.flags & kResourceCompressed) || t.size != t.originalSize || t.size > kMaxIntegrityTableBytes)
        return "its integrity table is invalid";
    std::string tableBytes;
    if (!ReadAt(path, t.offset, static_cast<std::size_t>(t.size), tableBytes, why)) return why;
    auto table = ParseIntegrityTable(tableBytes, *checkedEnd, why);
    if (!table) return why;
    WholeImageCheck check(std::move(*table), *checkedEnd);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open it: " + std::string(std::strerror(errno));
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buf(1u << 20);
    int tenth = 0;
    if (progress) progress("checking the image: 0%");
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read it: " + std::string(std::strerror(errno));
            close(fd);
            return why;
        }
        if (n == 0 || !check.Feed(buf.data(), static_cast<std::size_t>(n))) break;
        const int now = layout.end ? static_cast<int>(check.BytesFed() * 10 / layout.end) : 10;
        if (progress && now != tenth && now <= 10) progress("checking the image: " + std::to_string(now * 10) + "%");
        tenth = now;
    }
    close(fd);
    if (!check.Finish()) return check.Failure();
    if (check.BytesFed() != layout.end) return "it changed while it was read";
    sha256 = check.Sha256Hex();
    return "";
}

std::string Property(WIMStruct* wim, int image, const char* name) {
    const wimlib_tchar* v = wimlib_get_image_property(wim, image, name);
    return v ? v : "";
}

// The image's boot sectors; empty when it carries none, nullopt when they are damaged.
std::optional<std::string> ImageBootCode(WIMStruct* wim, int image) {
    const std::string hex = Property(wim, image, kBootProperty);
    if (hex.empty()) return std::string();
    const auto code = FromHex(hex);
    if (!code || code->size() != kBootCodeBytes || !IsPortableNtfsBoot(*code)) return std::nullopt;
    return code;
}

// How far an image is checked before it is used.
//   Deep: also decompress every resource and compare its hash (wimlib_verify_wim): what a
//     newly written image and `qwimage verify` get.
//   Raw: header and XML (the seal) and every other byte (the integrity table's SHA-1 over
//     all resources, metadata included, in the read that also gives the file's SHA-256).
//     A restore takes this: its images were checked deep
//     when qwimage wrote them, the integrity table proves the bytes are still those, the
//     file list is read (and every file's data found) before the partition is formatted, and
//     the extraction compares each resource's hash again as it decompresses it. Deep here
//     would decompress the whole image twice.
enum class Depth { Deep, Raw };

// `expectSha256`: the digest the whole file must have (a restore's -qwimage); empty: any.
OpResult OpenVerified(const std::string& path, int imageIndex, Wim& out, const Progress& progress,
                      Depth depth = Depth::Deep, const std::string& expectSha256 = "") {
    std::string why;
    if (!Init(why)) return Fail(why);
    WimLayout layout;
    why = CheckSealAndLayout(path, layout);
    if (!why.empty()) return Fail("the image " + path + " is refused: " + why);
    std::string sha256;
    why = CheckWholeFile(path, layout, progress, sha256);
    if (!why.empty()) return Fail("the image " + path + " is refused: " + why);
    if (!expectSha256.empty() && sha256 != expectSha256)
        return Fail("the image " + path + " is refused: it is not the image the job was staged with (its SHA-256 is " +
                    sha256 + ", the job names " + expectSha256 + ")");
    WIMStruct* raw = nullptr;
    ProgressContext ctx{progress, "checking the image:"};
    // The integrity table was checked above, over the same bytes wimlib's check would read.
    int rc = wimlib_open_wim_with_progress(path.c_str(), WIMLIB_OPEN_FLAG_ERROR_IF_SPLIT, &raw, OnProgress, &ctx);
    if (rc) return Fail("the image " + path + " is refused: " + WimError(rc));
    Wim wim(raw);
    if (depth == Depth::Deep) {
        ctx.what = "verifying the image:";
        ctx.lastPercent = -1;
        rc = wimlib_verify_wim(wim.get(), 0);
        if (rc) return Fail("the image " + path + " is refused: " + WimError(rc));
    }
    wimlib_wim_info info{};
    wimlib_get_wim_info(wim.get(), &info);
    if (imageIndex < 0 || static_cast<uint32_t>(imageIndex) > info.image_count)
        return Fail("the image " + path + " holds no partition " + std::to_string(imageIndex));
    for (int i = 1; i <= static_cast<int>(info.image_count); ++i)
        if (!ImageBootCode(wim.get(), i)) return Fail("the image " + path + " is refused: its boot sectors are damaged");
    out = std::move(wim);
    return Ok(sha256);
}

struct SpaceCount {
    std::set<std::string> blobs;
    uint64_t bytes = 0;
    uint64_t entries = 0;
    uint64_t missing = 0;  // streams whose data the image lacks
};

int CountEntry(const struct wimlib_dir_entry* e, void* ctx) {
    auto* c = static_cast<SpaceCount*>(ctx);
    ++c->entries;
    for (uint32_t s = 0; s <= e->num_named_streams; ++s)
        if (e->streams[s].resource.is_missing) ++c->missing;
    // A sparse file's holes take no clusters; the apply writes it sparse.
    if (e->attributes & WIMLIB_FILE_ATTRIBUTE_SPARSE_FILE) return 0;
    for (uint32_t s = 0; s <= e->num_named_streams; ++s) {
        const auto& r = e->streams[s].resource;
        if (r.is_missing || r.uncompressed_size <= 900) continue;  // small data stays in the file record
        if (!c->blobs.insert(std::string(reinterpret_cast<const char*>(r.sha1_hash), 20)).second) continue;
        c->bytes += (r.uncompressed_size + 4095) / 4096 * 4096;
    }
    return 0;
}

// Whether the image fits on the partition beside `keptBytes` that stay there.
OpResult CheckSpace(WIMStruct* wim, int imageIndex, const std::string& imagePath, const std::string& partition,
                    uint64_t size, uint64_t keptBytes) {
    SpaceCount count;
    int rc = wimlib_iterate_dir_tree(wim, imageIndex, "", WIMLIB_ITERATE_DIR_TREE_FLAG_RECURSIVE, CountEntry, &count);
    if (rc) return Fail("cannot read the image's file list: " + WimError(rc));
    if (count.missing)
        return Fail("the image " + imagePath + " is refused: the data of " + std::to_string(count.missing) +
                    " file stream(s) is missing");
    // File records (1 KiB each, twice for the index entries), the file system's own files
    // and a margin for fragmentation.
    const uint64_t need = count.bytes + count.entries * 2048 + (16u << 20) + count.bytes / 50;
    if (need + keptBytes > size)
        return Fail("partition " + partition + " is too small for the image: it has " + std::to_string(size >> 20) +
                    " MiB" + (keptBytes ? ", " + std::to_string(keptBytes >> 20) + " MiB of them kept," : "") +
                    " the image needs about " + std::to_string(need >> 20) + " MiB");
    return Ok();
}

struct RootList {
    std::vector<std::string> names;
};

int ListRootEntry(const struct wimlib_dir_entry* e, void* ctx) {
    static_cast<RootList*>(ctx)->names.push_back(e->filename ? e->filename : "");
    return 0;
}

constexpr int kExtractFlags = WIMLIB_EXTRACT_FLAG_NTFS | WIMLIB_EXTRACT_FLAG_STRICT_ACLS |
                              WIMLIB_EXTRACT_FLAG_STRICT_SHORT_NAMES | WIMLIB_EXTRACT_FLAG_STRICT_TIMESTAMPS |
                              WIMLIB_EXTRACT_FLAG_STRICT_SYMLINKS;

bool Seal(const std::string& path, std::string& why) {
    std::string header, xml;
    if (!ReadAt(path, 0, kWimHeaderSize, header, why)) return false;
    const auto layout = ReadWimHeader(header, why);
    if (!layout) return false;
    if (!ReadAt(path, layout->xml.offset, static_cast<std::size_t>(layout->xml.size), xml, why)) return false;
    const auto at = SealValueAt(xml);
    const auto seal = ComputeSeal(header, xml);
    if (!at || !seal) {
        why = "the written image has no place for its check value";
        return false;
    }
    return WriteAt(path, layout->xml.offset + *at, SealText(*seal), why);
}

bool SyncFolder(const fs::path& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

}  // namespace

std::string CaptureTempName(const std::string& imagePath) { return imagePath + ".qwnew"; }

OpResult VerifyImage(const std::string& imagePath, int imageIndex) {
    Wim wim;
    return OpenVerified(imagePath, imageIndex, wim, nullptr);
}

OpResult ListImage(const std::string& imagePath, std::ostream& out) {
    Wim wim;
    const OpResult r = OpenVerified(imagePath, 0, wim, nullptr);
    if (!r.ok) return r;
    wimlib_wim_info info{};
    wimlib_get_wim_info(wim.get(), &info);
    out << "compression " << wimlib_get_compression_type_string(static_cast<wimlib_compression_type>(info.compression_type))
        << ", " << info.image_count << " partition(s)\n";
    for (int i = 1; i <= static_cast<int>(info.image_count); ++i) {
        out << i << ": \"" << Property(wim.get(), i, "NAME") << "\", " << Property(wim.get(), i, "TOTALBYTES")
            << " bytes, " << Property(wim.get(), i, "FILECOUNT") << " files, " << Property(wim.get(), i, "DIRCOUNT")
            << " folders, " << (ImageBootCode(wim.get(), i)->empty() ? "no boot code" : "NTFS boot code") << "\n";
    }
    return Ok();
}

OpResult CaptureImage(const std::string& partition, const std::string& imagePath, const CaptureOptions& options) {
    std::string why;
    if (!Init(why)) return Fail(why);
    const std::string temp = CaptureTempName(imagePath);
    std::error_code ec;
    fs::remove(temp, ec);  // what a cut-off run left
    std::string boot;
    if (!ReadAt(partition, 0, kBootCodeBytes, boot, why)) return Fail(why);
    const auto params = ReadBootParameters(boot.substr(0, 512));
    if (!params || !params->ntfs) return Fail(partition + " holds no NTFS file system");

    const wimlib_compression_type type = options.compression == 0   ? WIMLIB_COMPRESSION_TYPE_NONE
                                         : options.compression == 1 ? WIMLIB_COMPRESSION_TYPE_XPRESS
                                                                    : WIMLIB_COMPRESSION_TYPE_LZX;
    WIMStruct* raw = nullptr;
    int rc = wimlib_create_new_wim(type, &raw);
    if (rc) return Fail("wimlib: " + WimError(rc));
    Wim wim(raw);
    ProgressContext ctx{options.progress, "reading the partition:"};
    wimlib_register_progress_function(wim.get(), OnProgress, &ctx);

    const std::string config = temp + ".cfg";
    {
        std::ofstream c(config, std::ios::binary | std::ios::trunc);
        c << "[ExclusionList]\n";
        for (const char* left : bootjob::kLeftOutOfCapture) c << left << "\n";
        if (!c) return Fail("cannot write beside the image: " + config);
    }
    const std::string name = fs::path(imagePath).filename().string();
    rc = wimlib_add_image(wim.get(), partition.c_str(), name.c_str(), config.c_str(), WIMLIB_ADD_FLAG_NTFS);
    fs::remove(config, ec);
    if (rc) return Fail("cannot read the partition " + partition + ": " + WimError(rc));
    if (IsPortableNtfsBoot(boot)) wimlib_set_image_property(wim.get(), 1, kBootProperty, ToHex(boot).c_str());
    wimlib_set_image_property(wim.get(), 1, kSealProperty, kSealPlaceholder);

    ctx.what = "writing the image:";
    ctx.lastPercent = -1;
    rc = wimlib_write(wim.get(), temp.c_str(), WIMLIB_ALL_IMAGES,
                      WIMLIB_WRITE_FLAG_CHECK_INTEGRITY | WIMLIB_WRITE_FLAG_FSYNC, 0);
    wim.reset();
    const auto cleanup = [&](const std::string& reason) {
        fs::remove(temp, ec);
        return Fail(reason + "; the old image is kept");
    };
    if (rc) return cleanup("cannot write the image " + temp + ": " + WimError(rc));
    if (!Seal(temp, why)) return cleanup(why);
    // The verify's read gives the new file's SHA-256; the rename keeps its bytes.
    const OpResult check = VerifyImage(temp, 1);
    if (!check.ok) return cleanup("the new image does not verify: " + check.reason);
    if (std::rename(temp.c_str(), imagePath.c_str()) != 0)
        return cleanup("cannot put the new image in place: " + std::string(std::strerror(errno)));
    SyncFolder(fs::path(imagePath).parent_path());
    return Ok(check.sha256);
}

// The image opened and verified whole, and the partition checked to hold image `imageIndex`
// beside `keptBytes` it keeps (its size in `partitionBytes`): nothing is written yet.
static OpResult OpenFitting(const std::string& imagePath, int imageIndex, const std::string& partition,
                            uint64_t keptBytes, const ApplyOptions& options, Wim& wim, uint64_t& partitionBytes) {
    OpResult r = OpenVerified(imagePath, imageIndex, wim, options.progress, Depth::Raw, options.imageSha256);
    if (!r.ok) return r;
    if (imageIndex < 1) return Fail("no partition of the image was named");
    std::string why;
    const auto size = PartitionSize(partition, why);
    if (!size) return Fail(why);
    if (const OpResult space = CheckSpace(wim.get(), imageIndex, imagePath, partition, *size, keptBytes); !space.ok)
        return space;
    partitionBytes = *size;
    return r;
}

OpResult ApplyImage(const std::string& imagePath, int imageIndex, const std::string& partition,
                    const ApplyOptions& options) {
    Wim wim;
    uint64_t partitionBytes = 0;
    const OpResult r = OpenFitting(imagePath, imageIndex, partition, 0, options, wim, partitionBytes);
    if (!r.ok) return r;
    std::string why;

    std::string oldBoot;
    if (!options.targetEncrypted && !ReadAt(partition, 0, kBootCodeBytes, oldBoot, why)) return Fail(why);
    const auto old = ReadBootParameters(oldBoot.substr(0, 512));
    std::string code = *ImageBootCode(wim.get(), imageIndex);
    if (code.empty() && IsPortableNtfsBoot(oldBoot)) code = oldBoot;  // an image without boot code keeps the old

    uint64_t hidden = 0;
    if (const auto start = PartitionStartSector(partition))
        hidden = *start;
    else if (old)
        hidden = old->hiddenSectors;
    const unsigned heads = old && old->heads ? old->heads : 255;
    const unsigned track = old && old->sectorsPerTrack ? old->sectorsPerTrack : 63;
    const std::string mkntfs =
        !options.mkntfs.empty() ? options.mkntfs : FindProgram({"/sbin/mkntfs", "/usr/sbin/mkntfs", "/bin/mkntfs"});
    if (mkntfs.empty()) return Fail("mkntfs is missing; nothing was changed");

    // From here on the partition changes; a run cut short is repeated from the start.
    if (options.progress) options.progress("formatting " + partition);
    std::string output;
    const int status = RunProgram({mkntfs, "-F", "-Q", "-q", "-s", "512", "-p", std::to_string(hidden), "-H",
                                   std::to_string(heads), "-S", std::to_string(track), partition},
                                  output, why);
    if (status != 0)
        return Touched("formatting " + partition + " failed: " + (status < 0 ? why : output.substr(0, output.find('\n'))));
    if (!code.empty()) {
        std::string fresh;
        if (!ReadAt(partition, 0, kBootCodeBytes, fresh, why)) return Touched(why);
        const auto params = ReadBootParameters(fresh.substr(0, 512));
        if (!params || !params->ntfs) return Touched("the fresh format of " + partition + " has no NTFS boot sector");
        const std::string merged = MergeBootCode(fresh, code);
        // mkntfs keeps a copy of sector 0 in the partition's last sector.
        std::string backup;
        const uint64_t backupAt = params->sectors * 512;
        const bool hasBackup = backupAt + 512 <= partitionBytes && ReadAt(partition, backupAt, 512, backup, why) &&
                               backup == fresh.substr(0, 512);
        if (!WriteAt(partition, 0, merged, why)) return Touched(why);
        if (hasBackup && !WriteAt(partition, backupAt, merged.substr(0, 512), why)) return Touched(why);
    }
    ProgressContext ctx{options.progress, "writing the partition:"};
    wimlib_register_progress_function(wim.get(), OnProgress, &ctx);
    const int rc = wimlib_extract_image(wim.get(), imageIndex, partition.c_str(), kExtractFlags);
    if (rc) return Touched("writing the image onto " + partition + " failed: " + WimError(rc));
    return Ok(r.sha256);
}

OpResult CheckInPlace(const std::string& imagePath, int imageIndex, const std::string& partition, uint64_t keptBytes,
                      const ApplyOptions& options) {
    Wim wim;
    uint64_t partitionBytes = 0;
    return OpenFitting(imagePath, imageIndex, partition, keptBytes, options, wim, partitionBytes);
}

OpResult ApplyInPlace(const std::string& imagePath, int imageIndex, const std::string& partition,
                      const std::function<bool(const std::string&)>& holds, const ApplyOptions& options) {
    std::string why;
    if (!Init(why)) return Touched(why);
    // Verified whole before the removal and never written since: the header and XML are
    // checked again here, and the extraction checks every resource's hash as it reads it.
    WimLayout layout;
    why = CheckSealAndLayout(imagePath, layout);
    if (!why.empty()) return Touched("the image " + imagePath + " is refused: " + why);
    WIMStruct* raw = nullptr;
    int rc = wimlib_open_wim(imagePath.c_str(), WIMLIB_OPEN_FLAG_ERROR_IF_SPLIT, &raw);
    if (rc) return Touched("the image " + imagePath + " is refused: " + WimError(rc));
    Wim wim(raw);
    RootList root;
    rc = wimlib_iterate_dir_tree(wim.get(), imageIndex, "", WIMLIB_ITERATE_DIR_TREE_FLAG_CHILDREN, ListRootEntry, &root);
    if (rc) return Touched("cannot read the image's file list: " + WimError(rc));
    // The entries not applied leave the image in memory only (the file is never written):
    // wimlib's NTFS-3G mode applies only whole images, and an entry that exists on the volume
    // would stop it ("File exists").
    std::vector<std::string> left;
    for (const auto& name : root.names) {
        if (bootjob::AppliedInPlace(name, holds(name))) continue;
        left.push_back("/" + name);
        if (options.progress) options.progress("the image's \\" + name + " is not applied: the partition keeps its own");
    }
    std::vector<wimlib_update_command> deletes(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        deletes[i].op = WIMLIB_UPDATE_OP_DELETE;
        deletes[i].delete_.wim_path = const_cast<wimlib_tchar*>(left[i].c_str());
        deletes[i].delete_.delete_flags = WIMLIB_DELETE_FLAG_RECURSIVE;
    }
    if (!deletes.empty()) {
        rc = wimlib_update_image(wim.get(), imageIndex, deletes.data(), deletes.size(), 0);
        if (rc) return Touched("cannot leave the kept entries out of the image: " + WimError(rc));
    }
    ProgressContext ctx{options.progress, "writing the partition:"};
    wimlib_register_progress_function(wim.get(), OnProgress, &ctx);
    if (options.progress) options.progress("applying the image onto " + partition + " beside what it keeps");
    rc = wimlib_extract_image(wim.get(), imageIndex, partition.c_str(), kExtractFlags);
    if (rc) return Touched("writing the image onto " + partition + " failed: " + WimError(rc));
    return Ok();
}

}  // namespace qw::imaging
