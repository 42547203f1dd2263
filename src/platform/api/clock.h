#pragma once
// The system's clocks: the millisecond tick counter, local time, and file times in local time.
#include <cstdint>
#include <optional>

namespace qw {

struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const LocalTime&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // GetTickCount: milliseconds since the system started, wrapping at 2^32.
    virtual uint32_t TickCount() = 0;
    virtual LocalTime Now() = 0;
    // FileTimeToLocalFileTime and FileTimeToSystemTime; nullopt when the time cannot be converted.
    virtual std::optional<LocalTime> ToLocal(uint64_t fileTimeUtc) = 0;
};

}  // namespace qw
