/*
 * Sums bytes in a ring of time slots that both public methods first move to the present under one
 * mutex, so slots from before a pause are zeroed before they count again.
 */
#include "core/speed_meter.h"

#include <algorithm>

namespace qwdl {

void SpeedMeter::Advance(int64_t bucket) {
    if (current_ < 0) current_ = bucket;
    if (bucket <= current_) return;
    // A gap longer than the ring clears each slot just once: from bucket 5 to 100 takes 20 steps,
    // not 95.
    const int64_t steps = std::min<int64_t>(bucket - current_, kBuckets);
    for (int64_t i = 1; i <= steps; ++i) bytes_[(current_ + i) % kBuckets] = 0;
    current_ = bucket;
}

void SpeedMeter::Add(int64_t nowMs, int64_t bytes) {
    std::lock_guard<std::mutex> lock(m_);
    const int64_t bucket = nowMs / kBucketMs;
    Advance(bucket);
    if (first_ < 0) first_ = bucket;
    bytes_[bucket % kBuckets] += bytes;
}

int64_t SpeedMeter::BytesPerSecond(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_);
    if (first_ < 0) return 0;
    const int64_t bucket = nowMs / kBucketMs;
    Advance(bucket);
    int64_t sum = 0;
    for (int64_t b : bytes_) sum += b;
    // The window: the full buckets behind the current one plus the part of it gone by.
    const int64_t spanBuckets = std::min<int64_t>(bucket - first_, kBuckets - 1);
    // With first_ 8 and nowMs 2600 the span is 2 * 250 + 100 + 1 = 601 ms, so 6010 bytes give
    // 10000 per second.
    const int64_t spanMs = spanBuckets * kBucketMs + (nowMs % kBucketMs) + 1;
    return sum * 1000 / std::max<int64_t>(spanMs, 1);
}

}  // namespace qwdl
