#pragma once
// Keeping the computer awake during a long download.
#include <cstdint>

namespace qw {

// SetThreadExecutionState flags.
inline constexpr uint32_t kEsSystemRequired = 0x00000001;
inline constexpr uint32_t kEsDisplayRequired = 0x00000002;
inline constexpr uint32_t kEsContinuous = 0x80000000;

class Power {
public:
    virtual ~Power() = default;
    // SPI_GETSCREENSAVEACTIVE; false when it cannot be read.
    virtual bool ScreenSaverActive() = 0;
    // SPI_SETSCREENSAVEACTIVE, not written to the user profile.
    virtual void SetScreenSaverActive(bool active) = 0;
    virtual void SetExecutionState(uint32_t flags) = 0;
};

}  // namespace qw
