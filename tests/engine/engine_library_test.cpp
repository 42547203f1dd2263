// The engine as the program meets it: the host's shared object bound through the binding,
// downloading from loopback nginx, stopped by XL_UnInit half-way and resumed afterwards.
#include <fstream>
#include <random>

#include "catalogue/xldl.h"
#include "engine/engine_fixture.h"
#include "platform/sim/sim_libraries.h"

namespace qw::test {
namespace {
namespace fs = std::filesystem;

DownloadTaskInfo Poll(const EngineBinding& b, uint32_t task) {
    DownloadTaskInfo info;
    InitTaskInfo(info);
    b.queryTaskInfoEx()(task, &info);
    return info;
}

// Polls every 20 ms until the task ends or `until` holds (bounded).
template <class Until>
DownloadTaskInfo PollUntil(const EngineBinding& b, uint32_t task, Until until, bool& finalNameEarly,
                           const fs::path& target) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    DownloadTaskInfo info = Poll(b, task);
    while (info.status != kTaskFailed && info.status != kTaskComplete && !until(info) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Looked at before the state: the final name and the complete state come together.
        const bool exists = fs::exists(target);
        info = Poll(b, task);
        if (exists && info.status != kTaskComplete) finalNameEarly = true;
    }
    return info;
}

TEST(EngineLibrary, DownloadsThroughTheBindingAndResumesAfterUnInit) {
    TempDir dir;
    fs::create_directories(dir.path() / "www");
    fs::create_directories(dir.path() / "out");
    std::string bytes(40u << 20, '\0');
    std::mt19937 rnd(7);
    for (auto& b : bytes) b = static_cast<char>(rnd());
    std::ofstream(dir.path() / "www" / "win.gho", std::ios::binary) << bytes;
    Nginx nginx;
    ASSERT_TRUE(nginx.Start(dir.path() / "nginx", dir.path() / "www", "8m"));

    sim::HostLibraries libs;
    EngineBinding b;
    ASSERT_TRUE(BindDownloadEngine(libs, b, QW_ENGINE_LIBRARY, false));
    ASSERT_NE(b.init()(), 0);
    DownloadTaskParam param;
    ASSERT_TRUE(FillTaskParam(param, nginx.Url("/limited/win.gho"), "win.gho", (dir.path() / "out").string()));
    const fs::path target = dir.path() / "out" / "win.gho";
    uint32_t task = b.createTask()(&param);
    ASSERT_NE(task, 0u);
    b.startTask()(task);
    bool early = false;
    // Four connections at 8 MB/s each: a quarter arrives in about a third of a second.
    DownloadTaskInfo info = PollUntil(
        b, task, [](const DownloadTaskInfo& i) { return i.received >= (10 << 20); }, early, target);
    EXPECT_EQ(info.status, kTaskRunning);
    EXPECT_EQ(info.totalSize, int64_t{40} << 20);
    EXPECT_GT(info.speed, 0);
    EXPECT_NEAR(info.fraction, static_cast<double>(info.received) / info.totalSize, 1e-3);
    b.unInit()();  // ends the task; the partial stays

    // As after a restart of the program: bind again, a new task for the same file resumes.
    UnbindDownloadEngine(b);
    ASSERT_TRUE(BindDownloadEngine(libs, b, QW_ENGINE_LIBRARY, false));
    ASSERT_NE(b.init()(), 0);
    ASSERT_TRUE(FillTaskParam(param, nginx.Url("/limited/win.gho"), "win.gho", (dir.path() / "out").string()));
    task = b.createTask()(&param);
    b.startTask()(task);
    info = Poll(b, task);
    EXPECT_GE(info.received, 0);
    info = PollUntil(
        b, task, [](const DownloadTaskInfo&) { return false; }, early, target);
    EXPECT_EQ(info.status, kTaskComplete);
    EXPECT_EQ(info.received, int64_t{40} << 20);
    EXPECT_FLOAT_EQ(info.fraction, 1.0f);
    EXPECT_FALSE(early);
    b.unInit()();
    UnbindDownloadEngine(b);
    EXPECT_TRUE(ReadFileBytes(target) == bytes);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "win.gho.qwpart"));

    // The resumed run asked only for what was missing: the ranged bytes nginx sent in all
    // stay well under twice the file.
    std::ifstream log(nginx.accessLog());
    long long sent = 0;
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string f;
        std::vector<std::string> all;
        while (fields >> f) all.push_back(f);
        if (all.size() > 9) sent += std::atoll(all[9].c_str());
    }
    EXPECT_LT(sent, (int64_t{40} << 20) + (int64_t{12} << 20));
}

}  // namespace
}  // namespace qw::test
