#include "core/connection_governor.h"

#include <algorithm>

namespace qwdl {
namespace {

// Of the gain the added connections would bring on a link that limits each connection,
// a step keeps growing at this share or more, is kept but ends the growth below it, and
// is undone below kUndo (noise, or a link that is already full).
constexpr double kGrow = 0.5;
constexpr double kUndo = 0.2;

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
    if (nowMs - markMs_ < tuning_.windowMs) return target_;
    const int64_t rate = (totalBytes - markBytes_) * 1000 / (nowMs - markMs_);
    if (rate <= 0) {
        Mark(nowMs, totalBytes, true);
        return target_;
    }
    if (base_ > 0) {
        const double gain = static_cast<double>(rate) / static_cast<double>(baseRate_) - 1.0;
        const double proportional = static_cast<double>(target_ - base_) / base_;
        const double share = gain / proportional;
        if (share < kUndo) {
            target_ = base_;
            holding_ = true;
            return target_;
        }
        if (share < kGrow) {
            holding_ = true;
            return target_;
        }
    }
    if (target_ >= tuning_.max) {
        holding_ = true;
        return target_;
    }
    base_ = target_;
    baseRate_ = rate;
    target_ = std::min(tuning_.max, target_ * 2);
    Mark(nowMs, totalBytes, false);
    return target_;
}

}  // namespace qwdl
