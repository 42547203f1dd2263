#include "linux_efi_variables.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "efivarfs_format.h"

namespace qw::boottime {

namespace {

constexpr long kEfivarfsMagic = 0xde5e81e4;

std::string PathOf(const std::string& name, const std::string& guid, std::string& why) {
    const std::string file = EfivarfsFileName(name, guid);
    if (file.empty()) why = "not a variable name and GUID: " + name + " " + guid;
    return file.empty() ? "" : std::string(kEfivarsFolder) + "/" + file;
}

std::string Failed(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// efivarfs marks variables the firmware may need as immutable; ours (and any not on the
// kernel's list of removable ones) must lose the mark before a write or an unlink.
bool ClearImmutable(const std::string& path, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = Failed("open", path);
        return false;
    }
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!ok) why = Failed("clearing the immutable flag of", path);
    close(fd);
    return ok;
}

}  // namespace

bool LinuxHasEfiVariables() {
    struct statfs s {};
    return statfs(kEfivarsFolder, &s) == 0 && static_cast<long>(s.f_type) == kEfivarfsMagic;
}

std::optional<EfiVariable> LinuxReadEfiVariable(const std::string& name, const std::string& guid, std::string& why) {
    why.clear();
    const std::string path = PathOf(name, guid, why);
    if (path.empty()) return std::nullopt;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) why = Failed("open", path);
        return std::nullopt;
    }
    std::string bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = Failed("read", path);
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    auto v = ParseEfivarfsFile(bytes);
    if (!v) why = path + ": " + std::to_string(bytes.size()) + " bytes, fewer than the attributes";
    return v;
}

bool LinuxWriteEfiVariable(const std::string& name, const std::string& guid, const EfiVariable& value, std::string& why) {
    why.clear();
    const std::string path = PathOf(name, guid, why);
    if (path.empty()) return false;
    const bool exists = access(path.c_str(), F_OK) == 0;
    if (exists && !ClearImmutable(path, why)) return false;
    if (value.bytes.empty()) {
        if (!exists) return true;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            why = Failed("unlink", path);
            return false;
        }
        return true;
    }
    // No O_TRUNC: efivarfs writes the variable whole from the one write() below (or appends
    // with the append attribute); it has no truncation of its own.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = Failed("open", path);
        return false;
    }
    const std::string bytes = EfivarfsWriteBytes(value);
    ssize_t n;
    do {
        n = write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    bool ok = n == static_cast<ssize_t>(bytes.size());
    if (!ok) why = n < 0 ? Failed("write", path) : path + ": short write";
    if (close(fd) != 0 && ok) {
        why = Failed("close", path);
        ok = false;
    }
    return ok;
}

std::vector<std::string> LinuxEfiVariableNames(const std::string& guid) {
    std::vector<std::string> out;
    if (DIR* d = opendir(kEfivarsFolder)) {
        while (dirent* e = readdir(d))
            if (auto name = EfivarfsVariableName(e->d_name, guid)) out.push_back(*name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qw::boottime
