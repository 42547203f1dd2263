#pragma once
// Time as the engine sees it: a steady clock in milliseconds and waits that end early
// when their task is told to stop. Tests hand in a clock whose waits pass at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace qwdl {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() = 0;
    // Waits `ms`, ending early once `stopped()` is true; true when the full time passed.
    virtual bool SleepMs(int64_t ms, const std::function<bool()>& stopped) = 0;
};

class RealClock : public Clock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    bool SleepMs(int64_t ms, const std::function<bool()>& stopped) override {
        const int64_t end = NowMs() + ms;
        for (int64_t now = NowMs(); now < end; now = NowMs()) {
            if (stopped()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(end - now < 20 ? end - now : 20));
        }
        return !stopped();
    }
};

}  // namespace qwdl
