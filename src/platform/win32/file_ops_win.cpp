#include "platform/win32/file_ops_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

// The interface's member names collide with the A/W macros of windows.h.
#undef CopyFile
#undef DeleteFile
#undef MoveFile
#undef WriteProfileString

#include <algorithm>

#include "platform/win32/codec_win.h"
#include "platform/win32/folder_ops_win.h"

namespace qw::win32 {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (ok()) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Closes now so that a failed close (a lost delayed write) counts as a failed write.
    bool Close() {
        const bool closed = ok() && CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_;
};

bool WriteAll(HANDLE file, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// Full control for SYSTEM and BUILTIN\Administrators, nothing inherited (P); owned by the
// administrators group where the token allows it, else by the default owner.
constexpr const wchar_t* kAdminOnlyDescriptors[] = {L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"};

// A new file with the administrators' list from its first moment: CREATE_NEW, so that a file
// someone made under the name since fails the call rather than being written into.
HANDLE CreateAdminOnly(const std::wstring& path) {
    for (const wchar_t* sddl : kAdminOnlyDescriptors) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return INVALID_HANDLE_VALUE;
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (file != INVALID_HANDLE_VALUE || error != ERROR_INVALID_OWNER) {
            SetLastError(error);
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Makes room for the new file: the old one is deleted, never written into, as its list
// would stay. `refused` holds the attributes that refuse the replacement.
bool RemoveForNew(const std::wstring& path, DWORD refused) {
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) || (a & refused)) return false;
    return DeleteFileW(path.c_str()) != 0;
}

std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
    std::string out = WideToUtf8(text);
    LocalFree(text);
    return out;
}

}  // namespace

// WritePrivateProfileStringA takes the path in the system's ANSI code page; a path that
// has no form there is given by its short name, which is plain ASCII.
std::optional<std::string> AnsiPathOf(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    if (auto ansi = WideToCodePage(wide, CP_ACP)) return ansi;
    const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring shortPath(n, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
    if (written == 0 || written >= n) return std::nullopt;
    shortPath.resize(written);
    return WideToCodePage(shortPath, CP_ACP);
}

std::optional<uint32_t> Win32FileOps::GetAttributes(const std::string& path) {
    const DWORD a = GetFileAttributesW(LongPathForm(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return a;
}

bool Win32FileOps::SetAttributes(const std::string& path, uint32_t attributes) {
    return SetFileAttributesW(LongPathForm(path).c_str(), attributes) != 0;
}

bool Win32FileOps::WriteFile(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL is what refuses a read-only, hidden or
    // system file; the staging resets attributes first where it means to replace one.
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.ok() && WriteAll(file.get(), bytes.data(), bytes.size()) && file.Close();
}

bool Win32FileOps::WriteFileAdminOnly(const std::string& path, const std::string& bytes) {
    const std::wstring wide = LongPathForm(path);
    if (!RemoveForNew(wide, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
    FileHandle file(CreateAdminOnly(wide));
    return file.ok() && WriteAll(file.get(), bytes.data(), bytes.size()) && file.Close();
}

std::optional<std::string> Win32FileOps::ReadFile(const std::string& path) {
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7fffffff) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!::ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr)) return std::nullopt;
        if (got == 0) break;  // the file shrank while reading
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

bool Win32FileOps::ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) {
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.ok()) return false;
    std::string buffer(1u << 20, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
        if (got == 0) return true;
        chunk(buffer.substr(0, got));
    }
}

bool Win32FileOps::CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    return CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), failIfExists ? TRUE : FALSE) != 0;
}

bool Win32FileOps::CopyFileAdminOnly(const std::string& from, const std::string& to) {
    // The source stays open without delete sharing: a target that is the source itself then
    // refuses to be deleted, as CopyFileW refuses to copy a file onto itself.
    FileHandle source(CreateFileW(LongPathForm(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!source.ok() || !GetFileInformationByHandle(source.get(), &info)) return false;
    const std::wstring target = LongPathForm(to);
    if (!RemoveForNew(target, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) return false;
    bool ok = false;
    {
        FileHandle copy(CreateAdminOnly(target));
        if (!copy.ok()) return false;
        std::string buffer(1u << 20, '\0');
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(source.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) break;
            if (got == 0) {
                ok = SetFileTime(copy.get(), nullptr, nullptr, &info.ftLastWriteTime) != 0;
                break;
            }
            if (!WriteAll(copy.get(), buffer.data(), got)) break;
        }
        ok = copy.Close() && ok;
    }
    // As CopyFileW, no half copy is left behind; the copy takes the source's attributes.
    constexpr DWORD kCopied = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = info.dwFileAttributes & kCopied;
    if (ok) ok = SetFileAttributesW(target.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
    if (!ok) DeleteFileW(target.c_str());
    return ok;
}

std::optional<AccessList> Win32FileOps::GetAccessList(const std::string& path) {
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) return std::nullopt;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    AccessList list;
    list.owner = SidText(owner);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision)) list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    if (!dacl) {
        // No DACL at all lets everyone do everything.
        list.entries.push_back({"S-1-1-0", kFileAllAccess, true, false});
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace)) continue;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            // An entry only passed on to what the folder holds grants nothing on the object itself.
            if (header->AceFlags & INHERIT_ONLY_ACE) continue;
            const bool inherited = (header->AceFlags & INHERITED_ACE) != 0;
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
                list.entries.push_back({SidText(&allowed->SidStart), allowed->Mask, true, inherited});
            } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
                auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
                list.entries.push_back({SidText(&denied->SidStart), denied->Mask, false, inherited});
            }
        }
    }
    LocalFree(descriptor);
    return list;
}

bool Win32FileOps::DeleteFile(const std::string& path) { return DeleteFileW(Utf8ToWide(path).c_str()) != 0; }

bool Win32FileOps::MoveFile(const std::string& from, const std::string& to) {
    return MoveFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str()) != 0;
}

bool Win32FileOps::WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                                      const std::string& file) {
    // boot.ini's titles are code page 936 bytes. The A function passes its texts through
    // the system's ANSI code page and back, which keeps the bytes on code page 936 and on
    // single-byte code pages such as 1252; another double-byte code page (932, 949, 950)
    // may alter them.
    Win32Codec codec;
    const auto s = codec.Utf8ToCp936(section), k = codec.Utf8ToCp936(key), v = codec.Utf8ToCp936(value);
    const auto f = AnsiPathOf(file);
    if (!s || !k || !v || !f) return false;
    return WritePrivateProfileStringA(s->c_str(), k->c_str(), v->c_str(), f->c_str()) != 0;
}

}  // namespace qw::win32
