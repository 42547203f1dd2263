#include "linux_volume.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace qw::boottime {

namespace {

// linux/msdos_fs.h
constexpr unsigned long kFatGetAttributes = _IOR('r', 0x10, uint32_t);
constexpr unsigned long kFatSetAttributes = _IOW('r', 0x11, uint32_t);
constexpr const char* kNtfsAttrib = "system.ntfs_attrib_be";
constexpr const char* kNtfs3g = "/bin/ntfs-3g";
constexpr const char* kMountRoot = "/mnt/qw";

void PauseMs(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

std::string Errno() { return std::strerror(errno); }

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Processes whose command line names this mount point: the FUSE daemon serving it.
std::vector<pid_t> DaemonsOf(const std::string& mountPoint) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 1) continue;
        std::string cmd = FileText(std::string("/proc/") + e->d_name + "/cmdline");
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        const std::string stat = FileText(std::string("/proc/") + e->d_name + "/stat");
        const auto close = stat.rfind(')');
        const bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (!zombie && (cmd + " ").find(" " + mountPoint + " ") != std::string::npos) out.push_back(pid);
    }
    closedir(d);
    return out;
}

class LinuxVolume : public Volume {
public:
    LinuxVolume(std::string mountPoint, bool ntfs) : root_(std::move(mountPoint)), ntfs_(ntfs) {}
    ~LinuxVolume() override {
        std::string why;
        Close(why);
    }

    bool List(const std::string& folder, std::vector<DirEntry>& out) override {
        out.clear();
        const std::string dir = Full(folder);
        DIR* d = opendir(dir.c_str());
        if (!d) return Fail();
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat st{};
            const bool folderEntry = lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            out.push_back({n, folderEntry});
        }
        closedir(d);
        return true;
    }

    bool Read(const std::string& path, std::string& bytes) override {
        const int fd = open(Full(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail();
        bytes.clear();
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail();
                close(fd);
                return false;
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        return true;
    }

    bool Write(const std::string& path, const std::string& bytes, bool append) override {
        const int fd = open(Full(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
        if (fd < 0) return Fail();
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Fail();
                close(fd);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        const bool ok = fsync(fd) == 0 || errno == EINVAL;
        if (!ok) Fail();
        close(fd);
        return ok;
    }

    bool Rename(const std::string& from, const std::string& to) override {
        return rename(Full(from).c_str(), Full(to).c_str()) == 0 || Fail();
    }

    bool Remove(const std::string& path) override { return unlink(Full(path).c_str()) == 0 || Fail(); }
    bool RemoveFolder(const std::string& path) override { return rmdir(Full(path).c_str()) == 0 || Fail(); }

    std::optional<uint32_t> Attributes(const std::string& path) override {
        if (ntfs_) {
            unsigned char b[4];
            if (getxattr(Full(path).c_str(), kNtfsAttrib, b, sizeof b) != 4) {
                Fail();
                return std::nullopt;
            }
            return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        }
        const int fd = open(Full(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            Fail();
            return std::nullopt;
        }
        uint32_t a = 0;
        const bool ok = ioctl(fd, kFatGetAttributes, &a) == 0;
        if (!ok) Fail();
        close(fd);
        if (!ok) return std::nullopt;
        return a;
    }

    bool SetAttributes(const std::string& path, uint32_t a) override {
        if (ntfs_) {
            const unsigned char b[4] = {static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
                                        static_cast<unsigned char>(a >> 8), static_cast<unsigned char>(a)};
            return setxattr(Full(path).c_str(), kNtfsAttrib, b, sizeof b, 0) == 0 || Fail();
        }
        const int fd = open(Full(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail();
        // Only the DOS bits: the directory and volume bits cannot change.
        uint32_t bits = a & 0x27;
        const bool ok = ioctl(fd, kFatSetAttributes, &bits) == 0;
        if (!ok) Fail();
        close(fd);
        return ok;
    }

    bool Close(std::string& why) override {
        if (closed_) return true;
        closed_ = true;
        sync();
        bool unmounted = false;
        // A busy mount gets a few seconds to settle (bounded polling).
        for (int i = 0; i < 50 && !unmounted; ++i) {
            if (umount2(root_.c_str(), 0) == 0)
                unmounted = true;
            else if (errno == EBUSY)
                PauseMs(100);
            else
                break;
        }
        if (!unmounted) {
            why = "umount " + root_ + ": " + Errno();
            return false;
        }
        if (ntfs_) {
            // ntfs-3g writes its last changes as it ends; wait for it (bounded).
            for (int i = 0; i < 200 && !DaemonsOf(root_).empty(); ++i) {
                ReapChildren();
                PauseMs(50);
            }
            ReapChildren();
            if (!DaemonsOf(root_).empty()) {
                why = "ntfs-3g for " + root_ + " did not end";
                return false;
            }
        }
        return true;
    }

    std::string LastError() const override { return error_; }

private:
    std::string Full(const std::string& path) const { return path.empty() ? root_ : root_ + "/" + path; }
    bool Fail() {
        error_ = Errno();
        return false;
    }

    std::string root_;
    bool ntfs_;
    bool closed_ = false;
    std::string error_;
};

bool MakeFolders(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            cur = path.substr(0, i);
            if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

bool MountNtfs(const std::string& device, const std::string& mountPoint, bool writable, std::string& why) {
    const std::string errors = "/tmp/qw-ntfs-3g.err";
    const std::string options = writable ? "rw,remove_hiberfile" : "ro";
    const pid_t pid = fork();
    if (pid < 0) {
        why = "fork: " + Errno();
        return false;
    }
    if (pid == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execl(kNtfs3g, kNtfs3g, device.c_str(), mountPoint.c_str(), "-o", options.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // ntfs-3g returns once the mount is in place and leaves its daemon behind.
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (i == 1199) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            why = "ntfs-3g did not finish mounting within 60 s";
            return false;
        }
        PauseMs(50);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string text = FileText(errors);
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        why = "ntfs-3g " + options + " failed" +
              (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status)) : std::string(" by a signal")) +
              (text.empty() ? "" : ": " + text);
        return false;
    }
    return true;
}

bool MountFat(const std::string& device, const std::string& mountPoint, bool writable, std::string& why) {
    const unsigned long flags = writable ? 0 : MS_RDONLY;
    // Names in UTF-8 like ntfs-3g's; a Chinese Windows writes a name that fits 8.3 in its OEM
    // code page (936) as a short name alone, so short names are read in code page 936.
    if (mount(device.c_str(), mountPoint.c_str(), "vfat", flags, "utf8,shortname=mixed,codepage=936") == 0) return true;
    if (mount(device.c_str(), mountPoint.c_str(), "vfat", flags, "utf8,shortname=mixed") == 0) return true;
    const std::string first = Errno();
    if (mount(device.c_str(), mountPoint.c_str(), "vfat", flags, nullptr) == 0) return true;
    why = "mount vfat: " + first + " (without options: " + Errno() + ")";
    return false;
}

}  // namespace

void ReapChildren() {
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}

std::unique_ptr<Volume> MountLinuxVolume(const PartitionInfo& partition, bool writable, std::string& why) {
    // ntfs-3g and vfat cannot read an encrypted volume; none is ever handed one.
    if (partition.bitlocker) {
        why = "BitLocker-encrypted";
        return nullptr;
    }
    if (partition.device.empty() || partition.fileSystem.empty()) {
        why = "no FAT or NTFS file system";
        return nullptr;
    }
    const std::string mountPoint = std::string(kMountRoot) + "/" + partition.device.substr(partition.device.rfind('/') + 1);
    if (!MakeFolders(mountPoint)) {
        why = "mkdir " + mountPoint + ": " + Errno();
        return nullptr;
    }
    const bool ntfs = partition.fileSystem == "ntfs";
    if (!(ntfs ? MountNtfs(partition.device, mountPoint, writable, why)
               : MountFat(partition.device, mountPoint, writable, why)))
        return nullptr;
    return std::make_unique<LinuxVolume>(mountPoint, ntfs);
}

}  // namespace qw::boottime
