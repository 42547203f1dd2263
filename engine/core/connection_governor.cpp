#include "core/connection_governor.h"

#include <algorithm>
#include <cmath>

namespace qwdl {
namespace {

// A step grows the count this many times: a link that limits each connection reaches
// sixteen after one measure instead of two, which on a short download is most of the gain.
constexpr int kStep = 4;
// Growth goes on while a step brought at least this share of what its connections would
// bring on a link that limits each connection.
constexpr double kPaidInFull = 0.75;

}  // namespace

ConnectionGovernor::ConnectionGovernor(Tuning tuning)
    : tuning_(tuning), target_(std::max(1, std::min(tuning.start, tuning.max))) {
    holding_ = target_ >= tuning_.max;
}

void ConnectionGovernor::Mark(int64_t nowMs, int64_t totalBytes, bool measuring) {
    markMs_ = nowMs;
    markBytes_ = totalBytes;
    measuring_ = measuring;
}

int ConnectionGovernor::Hold(int count) {
    target_ = count;
    holding_ = true;
    return target_;
}

void ConnectionGovernor::Refused(int working) {
    target_ = std::max(1, std::min(target_, working));
    holding_ = true;
}

int ConnectionGovernor::Update(int64_t nowMs, int64_t totalBytes, int flowing) {
    if (holding_) return target_;
    if (markMs_ < 0) {
        Mark(nowMs, totalBytes, false);
        return target_;
    }
    if (!measuring_) {
        // Connections still opening would make the count look worse than it is.
        if (flowing >= target_ && nowMs - markMs_ >= tuning_.settleMs) Mark(nowMs, totalBytes, true);
        return target_;
    }
    if (flowing < target_) {
        // One ended (the end of the file is near, or it failed): this measure says nothing.
        Mark(nowMs, totalBytes, false);
        return target_;
    }
    if (nowMs - markMs_ < (base_ > 0 ? tuning_.judgeWindowMs : tuning_.windowMs)) return target_;
    const int64_t rate = (totalBytes - markBytes_) * 1000 / (nowMs - markMs_);
    if (rate <= 0) {
        Mark(nowMs, totalBytes, true);
        return target_;
    }
    if (base_ > 0) {
        // The speed in connections of the base's speed each: what the link takes.
        const double worth = static_cast<double>(rate) * base_ / static_cast<double>(baseRate_);
        const double share = (worth - base_) / (target_ - base_);
        if (share < kPaidInFull) {
            // The link is full: keep what it takes. Less than half a connection's worth
            // rounds back to the base (noise, or a link already full before the step).
            const int wanted = base_ + static_cast<int>(std::floor(worth - base_ + 0.5));
            return Hold(std::clamp(wanted, base_, target_));
        }
    }
    if (target_ >= tuning_.max) return Hold(target_);
    base_ = target_;
    baseRate_ = rate;
    target_ = std::min(tuning_.max, target_ * kStep);
    Mark(nowMs, totalBytes, false);
    return target_;
}

}  // namespace qwdl
