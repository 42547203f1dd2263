#include "boottime/tool_progress.h"

#include <algorithm>

namespace qw::boottime {

namespace {

// The percentage at the end of the line, "...: 50%"; nullopt for any other line.
std::optional<int> TrailingPercent(const std::string& line, size_t& textEnd) {
    if (line.empty() || line.back() != '%') return std::nullopt;
    size_t i = line.size() - 1;
    size_t digits = 0;
    while (i > 0 && line[i - 1] >= '0' && line[i - 1] <= '9' && digits < 3) {
        --i;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    const int value = std::stoi(line.substr(i, digits));
    if (value > 100) return std::nullopt;
    textEnd = i;
    return value;
}

}  // namespace

ToolProgress::ToolProgress(JobWork work) {
    // Shares measured as the tool spends its time: a load checks the whole image before it
    // formats and writes; a dump reads the partition, then checks what it wrote.
    switch (work) {
        case JobWork::Load:
            phases_ = {{"checking the image:", 0, 25}, {"writing the partition:", 25, 100}};
            break;
        case JobWork::LoadInPlace:
            phases_ = {{"checking the image:", 0, 20}, {"writing the partition:", 20, 100}};
            break;
        case JobWork::Dump:
            phases_ = {{"reading the partition:", 0, 85}, {"checking the image:", 85, 100}};
            break;
    }
}

bool ToolProgress::Line(const std::string& line, uint64_t nowMs) {
    size_t textEnd = 0;
    const auto value = TrailingPercent(line, textEnd);
    if (!value) return false;
    const std::string before = line.substr(0, textEnd);
    for (const Phase& p : phases_) {
        const std::string text = p.text;
        if (before.size() < text.size() + 1 || before.compare(before.size() - text.size() - 1, text.size(), text) != 0)
            continue;
        const int whole = p.from + (p.to - p.from) * *value / 100;
        // The pace is measured from the tool's first figure, whatever it says.
        if (!startMs_) {
            startMs_ = nowMs;
            startPercent_ = std::max(percent_, whole);
        }
        if (whole <= percent_) return false;
        percent_ = whole;
        lastMs_ = nowMs;
        return true;
    }
    return false;
}

std::optional<uint64_t> ToolProgress::SecondsLeft(uint64_t nowMs) const {
    if (!startMs_ || percent_ >= 100) return percent_ >= 100 ? std::optional<uint64_t>(0) : std::nullopt;
    const uint64_t elapsed = std::max(nowMs, lastMs_) - *startMs_;
    const int done = percent_ - startPercent_;
    if (elapsed < 20000 || done < 3) return std::nullopt;
    const uint64_t totalMs = elapsed * static_cast<uint64_t>(100 - startPercent_) / static_cast<uint64_t>(done);
    const uint64_t left = totalMs > elapsed ? totalMs - elapsed : 0;
    return (left + 999) / 1000;
}

std::string TimeLeftText(std::optional<uint64_t> seconds) {
    if (!seconds) return "";
    if (*seconds < 60) return "剩余不到 1 分钟";
    return "剩余约 " + std::to_string((*seconds + 59) / 60) + " 分钟";
}

}  // namespace qw::boottime
