#include "host_folder_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qw::bench {

namespace fs = std::filesystem;

fs::path HostFolders::Host(const std::string& windowsPath) const {
    std::string rest = windowsPath.size() > 2 ? windowsPath.substr(3) : "";
    for (char& c : rest)
        if (c == '\\') c = '/';
    return root_ / rest;
}

bool HostFolders::FolderExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(Host(path), ec);
}

bool HostFolders::FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(Host(path), ec);
}

bool HostFolders::CreateFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(Host(path), ec);
    return fs::is_directory(Host(path), ec);
}

std::optional<uint32_t> HostFolders::GetAttributes(const std::string& path) {
    std::error_code ec;
    const auto s = fs::status(Host(path), ec);
    if (ec) return std::nullopt;
    return fs::is_directory(s) ? kAttrDirectory : kAttrArchive;
}

std::optional<std::vector<DirEntry>> HostFolders::List(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(Host(folder), ec);
    if (ec) return std::nullopt;
    std::vector<DirEntry> out{{".", kAttrDirectory}, {"..", kAttrDirectory}};
    for (const auto& e : it)
        out.push_back({e.path().filename().string(), e.is_directory(ec) ? kAttrDirectory : kAttrArchive});
    return out;
}

// One read-write pass through the kernel's copy, as CopyFile does one pass per file.
CopyError HostFolders::CopyReplacing(const std::string& from, const std::string& to) {
    const int in = ::open(Host(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT ? CopyError::SourceMissing : CopyError::AccessDenied;
    struct stat st {};
    ::fstat(in, &st);
    const int out = ::open(Host(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return CopyError::AccessDenied;
    }
    CopyError result = CopyError::None;
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n <= 0) {
            result = errno == ENOSPC ? CopyError::DiskFull : CopyError::Other;
            break;
        }
        left -= n;
    }
    ::close(in);
    if (::close(out) != 0 && result == CopyError::None) result = CopyError::Other;
    return result;
}

// rename(2) replaces the target in one step, as MoveFileEx does on one volume.
CopyError HostFolders::MoveReplacing(const std::string& from, const std::string& to) {
    if (::rename(Host(from).c_str(), Host(to).c_str()) == 0) return CopyError::None;
    return errno == ENOENT ? CopyError::SourceMissing : errno == ENOSPC ? CopyError::DiskFull : CopyError::AccessDenied;
}

}  // namespace qw::bench
