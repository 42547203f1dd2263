// Downloads one file through the engine library, bound as the program binds it, and
// prints what the benchmark needs: seconds taken, the final state and the peak memory of
// this process. With --stop-at BYTES it ends the engine (XL_UnInit) once that much arrived.
// Usage: qw_bench_fetch LIBRARY URL FOLDER NAME [--stop-at BYTES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "catalogue/xldl.h"
#include "platform/sim/sim_libraries.h"

namespace {

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 7 && std::strcmp(argv[5], "--stop-at") == 0)) {
        std::fprintf(stderr, "usage: %s LIBRARY URL FOLDER NAME [--stop-at BYTES]\n", argv[0]);
        return 2;
    }
    const long long stopAt = argc == 7 ? std::atoll(argv[6]) : -1;
    qw::sim::HostLibraries libs;
    qw::EngineBinding b;
    if (!qw::BindDownloadEngine(libs, b, argv[1], false) || b.init()() == 0) return 3;
    qw::DownloadTaskParam param;
    if (!qw::FillTaskParam(param, argv[2], argv[4], argv[3])) return 4;
    const uint32_t task = b.createTask()(&param);
    if (task == 0) return 5;
    const auto started = std::chrono::steady_clock::now();
    b.startTask()(task);
    qw::DownloadTaskInfo info;
    for (;;) {
        qw::InitTaskInfo(info);
        b.queryTaskInfoEx()(task, &info);
        if (info.status == qw::kTaskFailed || info.status == qw::kTaskComplete) break;
        if (stopAt >= 0 && info.received >= stopAt) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAt >= 0 ? 2 : 20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    b.unInit()();
    qw::UnbindDownloadEngine(b);
    std::printf("seconds %.3f status %d received %lld peak_kib %ld\n", seconds, info.status,
                static_cast<long long>(info.received), PeakKiB());
    return info.status == qw::kTaskComplete || stopAt >= 0 ? 0 : 1;
}
