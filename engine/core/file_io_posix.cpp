/*
 * Implements the file operations on POSIX descriptors, with failures reported through return
 * values. OpenPartFile hands out an object that owns one descriptor and writes at explicit
 * offsets, so no shared file position is involved. The path functions are independent of it and
 * keep no state between calls. ReplaceFileAtomically depends on its order of write, sync, close
 * and rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_io.h"

namespace qwdl {
namespace {

class PosixPartFile : public PartFile {
public:
    explicit PosixPartFile(int fd) : fd_(fd) {}
    ~PosixPartFile() override { close(fd_); }
    PosixPartFile(const PosixPartFile&) = delete;
    PosixPartFile& operator=(const PosixPartFile&) = delete;
    bool WriteAt(int64_t offset, const char* data, size_t size) override {
        // pwrite may take fewer bytes than asked, so the loop carries on from where it stopped:
        // 10000 bytes at offset 500 with 4096 taken leaves 5904 at offset 4596. A call interrupted
        // by a signal is repeated.
        while (size > 0) {
            const ssize_t n = pwrite(fd_, data, size, offset);
            if (n < 0 && errno == EINTR) continue;
            // Zero counts as failure too; retrying it could loop forever.
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
        return true;
    }
    bool Sync() override { return fdatasync(fd_) == 0; }
#ifdef __linux__
    // Offset 0 with length 0 means the whole file. This gives no durability, so Sync is still
    // needed.
    void StartWriteback() override { (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }
#endif
    int64_t Size() override {
        struct stat st {};
        return fstat(fd_, &st) == 0 ? st.st_size : -1;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<PartFile> OpenPartFile(const std::string& path, bool truncate) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixPartFile>(fd);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The call stands before "&& ok" so that it runs even after a failed write. The data must
    // reach the disk before the rename, or a crash could leave the new name on incomplete
    // contents.
    ok = fdatasync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
// A file that is already gone counts as removed.
bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }
bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace qwdl
