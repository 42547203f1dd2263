#pragma once
// One download speed limit shared by every connection of every task: a token bucket that
// tells a connection how long to pause after taking its bytes.
#include <cstdint>
#include <mutex>

namespace qwdl {

class RateLimiter {
public:
    // 0 or less: no limit.
    void SetBytesPerSecond(int64_t rate) {
        std::lock_guard<std::mutex> lock(m_);
        rate_ = rate;
        tokens_ = 0;
        lastMs_ = -1;
    }
    // Takes `bytes`; the milliseconds the caller should pause (0 when within the limit).
    int64_t Take(int64_t nowMs, int64_t bytes) {
        std::lock_guard<std::mutex> lock(m_);
        if (rate_ <= 0) return 0;
        if (lastMs_ >= 0) tokens_ += (nowMs - lastMs_) * rate_ / 1000;
        lastMs_ = nowMs;
        if (tokens_ > rate_ / 4) tokens_ = rate_ / 4;  // at most a quarter second of burst
        tokens_ -= bytes;
        return tokens_ >= 0 ? 0 : (-tokens_ * 1000 + rate_ - 1) / rate_;
    }

private:
    std::mutex m_;
    int64_t rate_ = 0;
    int64_t tokens_ = 0;
    int64_t lastMs_ = -1;
};

}  // namespace qwdl
