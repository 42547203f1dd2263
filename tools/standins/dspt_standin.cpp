// Stand-in of the MBR tool for Wine runs: it records its command line and checks it has
// the form the staging uses ("<disk> /mbr /noback /y"), and never touches a disk.
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "standin_log.h"

namespace {

bool IsDiskNumber(const std::wstring& s) {
    if (s.empty() || s.size() > 3) return false;
    for (wchar_t c : s)
        if (!std::iswdigit(c)) return false;
    return true;
}

bool Same(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

// Opened without read or write access: this only asks whether the disk is there.
bool DiskExists(const std::wstring& number) {
    const std::wstring device = L"\\\\.\\PhysicalDrive" + std::to_wstring(std::stoul(number));
    HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

int main() {
    if (!qw::standin::LogCommandLine("dspt")) {
        std::fprintf(stderr, "dspt stand-in: cannot write the log in the TEMP folder\n");
        return 2;
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args;
    for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    if (args.size() != 4 || !IsDiskNumber(args[0]) || !Same(args[1], L"/mbr") || !Same(args[2], L"/noback") ||
        !Same(args[3], L"/y")) {
        std::fprintf(stderr, "usage: DSPT <disk> /mbr /noback /y\n");
        return 1;
    }
    if (!DiskExists(args[0])) {
        std::fprintf(stderr, "there is no disk %ls\n", args[0].c_str());
        return 1;
    }
    std::printf("stand-in: MBR code of disk %ls not written (test stand-in)\n", args[0].c_str());
    return 0;
}
