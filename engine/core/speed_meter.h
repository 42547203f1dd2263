#pragma once
// Download speed as a moving average over the last few seconds, not since the start: a
// stall shows as falling speed at once. Buckets of a quarter second cover the window.
#include <array>
#include <cstdint>
#include <mutex>

namespace qwdl {

class SpeedMeter {
public:
    static constexpr int64_t kBucketMs = 250;
    static constexpr size_t kBuckets = 20;  // five seconds

    void Add(int64_t nowMs, int64_t bytes);
    // Bytes per second over the window ending now (over less time right after the start).
    int64_t BytesPerSecond(int64_t nowMs);

private:
    void Advance(int64_t bucket);
    std::mutex m_;
    std::array<int64_t, kBuckets> bytes_{};
    int64_t current_ = -1;  // bucket number of bytes_[current_ % kBuckets]
    int64_t first_ = -1;    // first bucket that saw bytes
};

}  // namespace qwdl
