#pragma once
// How far a job is, from the imaging tool's own lines ("qwghost: writing the partition: 50%"),
// as one figure for the whole job, and an estimate of the time left. The tool reports each
// phase from 0 to 100; a job's phases take known shares of the whole. Times come from the
// caller's clock (milliseconds), so the estimate is tested without waiting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw::boottime {

enum class JobWork { Load, Dump, LoadInPlace };

class ToolProgress {
public:
    explicit ToolProgress(JobWork work);
    // One line of the tool's output; true when the whole job's figure moved.
    bool Line(const std::string& line, uint64_t nowMs);
    // The whole job, 0 to 100; never goes back.
    int Percent() const { return percent_; }
    // Seconds left, from the pace since the first figure above 0; nullopt until the job has
    // moved for a while (a pace from the first seconds misleads).
    std::optional<uint64_t> SecondsLeft(uint64_t nowMs) const;

private:
    struct Phase {
        const char* text;  // what the tool's line says before the figure
        int from, to;      // its share of the whole job
    };
    std::vector<Phase> phases_;
    int percent_ = 0;
    std::optional<uint64_t> startMs_;
    int startPercent_ = 0;
    uint64_t lastMs_ = 0;
};

// "剩余约 12 分钟" and the like, for the screen; empty when nothing is known.
std::string TimeLeftText(std::optional<uint64_t> seconds);

}  // namespace qw::boottime
