#pragma once
// How many connections one download keeps open to its server. It starts with a few; once
// all of them deliver, it measures the total speed, opens four times as many (never more
// than the maximum) and measures again. What the added connections brought, counted in
// connections of the first measure's speed, says how many the link rewards: it keeps
// growing while a step paid nearly in full, and otherwise holds at the count the speed
// asks for (the start count when the step brought less than half a connection's worth).
// A refusal of a further connection holds the count too. Time comes from the caller, so
// the decisions can be replayed on any clock.
#include <cstdint>

namespace qwdl {

class ConnectionGovernor {
public:
    struct Tuning {
        int start = 4;
        int max = 16;
        int64_t settleMs = 50;   // after a change: at least this long, and until all deliver
        int64_t windowMs = 150;  // the speed at the start count is measured over this long
        // After a step, over this long: whether the added connections stay weighs more than
        // when, and the link already has them while it is measured.
        int64_t judgeWindowMs = 400;
    };

    explicit ConnectionGovernor(Tuning tuning);
    // The count wanted now. `totalBytes` counts the bytes of all connections so far;
    // `flowing` is how many connections delivered since they opened.
    int Update(int64_t nowMs, int64_t totalBytes, int flowing);
    // The server refused a connection while `working` others were open: hold there.
    void Refused(int working);
    int target() const { return target_; }
    bool holding() const { return holding_; }

private:
    void Mark(int64_t nowMs, int64_t totalBytes, bool measuring);
    int Hold(int count);

    const Tuning tuning_;
    int target_;
    int base_ = 0;          // the count before the last step; 0 before the first measure
    int64_t baseRate_ = 0;  // bytes per second at base_
    bool holding_ = false;
    bool measuring_ = false;
    int64_t markMs_ = -1;
    int64_t markBytes_ = 0;
};

}  // namespace qwdl
