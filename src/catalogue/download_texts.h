#pragma once
// The texts of a download's progress: percentage, speed and sizes.
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// p with two decimals and "%": 0.5 -> "50.00%".
std::string PercentText(double fraction);
// Bytes per second: "512KB/S" up to 1024 KB/s, "1.50MB/S" above.
std::string SpeedText(int64_t bytesPerSecond);
// "953.67MB" below 1024000000 bytes, "0.95GB" below 1024000000000; nullopt above, where the
// label keeps what it showed.
std::optional<std::string> SizeText(int64_t bytes);

}  // namespace qw
