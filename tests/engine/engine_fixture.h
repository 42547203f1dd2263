#pragma once
// Shared pieces of the engine's scenario tests: servers started once per suite, a clock
// whose pauses pass at once (back-off and speed-limit waits take no test time), and a
// runner that watches that no partial file ever carries the final name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/download_job.h"
#include "engine/servers.h"
#include "sim_fixture.h"

namespace qw::test {

// Real time, except that every wait returns at once and moves the clock on instead.
class FastClock : public qwdl::Clock {
public:
    int64_t NowMs() override { return real_.NowMs() + skipped_.load(); }
    bool SleepMs(int64_t ms, const std::function<bool()>& stopped) override {
        skipped_ += ms;
        waited_ += ms;
        return !stopped();
    }
    int64_t waitedMs() const { return waited_.load(); }

private:
    qwdl::RealClock real_;
    std::atomic<int64_t> skipped_{0};
    std::atomic<int64_t> waited_{0};
};

struct RunResult {
    qwdl::JobSnapshot last;
    bool finalNameSeenEarly = false;
};

// Runs the job until it ends (bounded), polling every 20 ms.
inline RunResult RunToEnd(qwdl::DownloadJob& job, const std::filesystem::path& target, int timeoutMs = 60000) {
    RunResult r;
    job.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the state: the final name and the complete state come together.
        const bool exists = std::filesystem::exists(target);
        r.last = job.Query();
        if (r.last.state != qwdl::JobState::kRunning) break;
        if (exists) r.finalNameSeenEarly = true;
        if (std::chrono::steady_clock::now() > deadline) {
            job.Stop();
            r.last = job.Query();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r;
}

}  // namespace qw::test
