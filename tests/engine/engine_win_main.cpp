// The engine as the Windows program meets it, under Wine: unpack xldl.dll from the archive
// this program carries (resource XUL/DFS), put back a library planted in its place, bind
// it, and download one file, printing progress. Prints "result: complete" on success.
// Usage: qw_engine_win.exe URL FILE_NAME FOLDER
//        qw_engine_win.exe --bind-only   (everything up to XL_Init, no download)
#include <cstdio>
#include <string>

#include "catalogue/engine_files.h"
#include "catalogue/xldl.h"
#include "platform/win32/win32_platform.h"

#include <windows.h>

namespace {

using namespace qw;

int Fail(const char* what) {
    std::printf("FAIL: %s\n", what);
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool bindOnly = argc == 2 && std::string(argv[1]) == "--bind-only";
    if (argc != 4 && !bindOnly) return Fail("usage: qw_engine_win.exe URL FILE_NAME FOLDER | --bind-only");
    win32::Win32Platform win;
    Platform& p = win.platform();
    const auto folder = EngineFolder(p);
    if (!folder) return Fail("no temp folder");
    std::printf("engine folder: %s\n", folder->c_str());
    if (!PrepareEngineFiles(p, *folder)) return Fail("unpacking the engine's files");
    std::printf("unpacked\n");
    if (!p.fileOps.WriteFile(*folder + "\\xldl.dll", "planted by another program")) return Fail("planting");

    EngineBinding b;
    if (!BindVerifiedEngine(p, b, *folder)) return Fail("binding the verified engine");
    const auto library = p.fileOps.ReadFile(*folder + "\\xldl.dll");
    std::printf("bound; library restored: %s\n", library && library->rfind("MZ", 0) == 0 ? "yes" : "no");
    for (size_t i = 0; i < kEngineFunctionNames.size(); ++i)
        std::printf("export %s: %s\n", kEngineFunctionNames[i], b.functions[i] ? "yes" : "no");
    if (b.init()() == 0) return Fail("XL_Init");
    if (bindOnly) {
        b.unInit()();
        UnbindDownloadEngine(b);
        std::printf("result: bound\n");
        return 0;
    }

    DownloadTaskParam param;
    if (!FillTaskParam(param, argv[1], argv[2], argv[3])) return Fail("task texts too long");
    const uint32_t task = b.createTask()(&param);
    if (task == 0) return Fail("XL_CreateTask gave 0");
    b.startTask()(task);
    DownloadTaskInfo info;
    bool sawProgress = false;
    for (int polls = 0; polls < 1200; ++polls) {
        InitTaskInfo(info);
        b.queryTaskInfoEx()(task, &info);
        std::printf("status %d total %lld received %lld fraction %.3f speed %d\n", info.status,
                    static_cast<long long>(info.totalSize), static_cast<long long>(info.received), info.fraction,
                    info.speed);
        std::fflush(stdout);
        if (info.status == kTaskRunning && info.received > 0 && info.received < info.totalSize) sawProgress = true;
        if (info.status == kTaskFailed || info.status == kTaskComplete) break;
        Sleep(100);
    }
    b.unInit()();
    UnbindDownloadEngine(b);
    std::printf("progress seen: %s\n", sawProgress ? "yes" : "no");
    std::printf("result: %s\n", info.status == kTaskComplete ? "complete" : "failed");
    return info.status == kTaskComplete ? 0 : 1;
}
