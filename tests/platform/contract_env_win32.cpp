// The contract suite's environment on the real Win32 platform: run inside a Wine prefix
// prepared by scripts/test-windows.sh (fixture registry imported, QW_CONTRACT_VAR set).
// The platform headers come before windows.h, whose A/W macros would rename the
// interfaces' members.
// clang-format off
#include "platform/contract_env.h"
#include "platform/win32/win32_platform.h"
// clang-format on

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

namespace qw::contract {
namespace {

// Deletes a folder tree, clearing the read-only bits the tests may have set.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const win32::FindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find.get(), &found));
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

// A fresh folder under %TEMP%; GetTempFileName picks a name no one else holds.
std::wstring MakeScratchFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH + 1, temp) || !GetTempFileNameW(temp, L"qwc", 0, name)) return {};
    DeleteFileW(name);
    if (!CreateDirectoryW(name, nullptr)) return {};
    return name;
}

class Win32ContractEnv : public ContractEnv {
public:
    Win32ContractEnv() : scratch_(MakeScratchFolder()) {}
    ~Win32ContractEnv() override {
        if (!scratch_.empty()) RemoveTree(scratch_);
    }
    Platform& platform() override { return win_.platform(); }
    std::string scratch() override { return win32::WideToUtf8(scratch_); }
    std::shared_ptr<void> Lock(const std::string& file) override {
        HANDLE h = CreateFileW(win32::Utf8ToWide(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::shared_ptr<void>(h, [](void* handle) { CloseHandle(handle); });
    }

    bool LetUsersModify(const std::string& file) override {
        // Explicit entries, not protected: what an earlier program's file may carry.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)(A;;0x1301bf;;;AU)", SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        const bool set =
            SetFileSecurityW(win32::Utf8ToWide(file).c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
        LocalFree(descriptor);
        return set;
    }

private:
    win32::Win32Platform win_;
    std::wstring scratch_;
};

}  // namespace

std::unique_ptr<ContractEnv> MakeContractEnv() { return std::make_unique<Win32ContractEnv>(); }

}  // namespace qw::contract
