#pragma once
// How many connections one download keeps open to its server. It starts with a few; once
// all of them deliver, it measures the total speed, doubles the count and measures again,
// and keeps doubling while the speed grows with the connections (a server that limits each
// connection). A step that brought little is undone and the count holds from then on; so
// does a refusal of a further connection. Time comes from the caller, so the decisions can
// be replayed on any clock.
#include <cstdint>

namespace qwdl {

class ConnectionGovernor {
public:
    struct Tuning {
        int start = 4;
        int max = 16;
        int64_t settleMs = 50;   // after a change: at least this long, and until all deliver
        int64_t windowMs = 200;  // the speed at a count is measured over this long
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
