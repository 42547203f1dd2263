/*
 * Formats progress figures for display, with the units counted in steps of 1024.
 */
#include "catalogue/download_texts.h"

#include <cstdio>

namespace qw {
namespace {

std::string Fixed(double value, int decimals, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
}

}  // namespace

std::string PercentText(double fraction) { return Fixed(fraction * 100.0, 2, "%"); }

std::string SpeedText(int64_t bytesPerSecond) {
    const double k = static_cast<double>(bytesPerSecond) / 1024.0;
    // Exactly 1048576 bytes per second is 1024 and still shows as "1024KB/S"; 1572864 shows as
    // "1.50MB/S".
    if (k > 1024.0) return Fixed(k / 1024.0, 2, "MB/S");
    return Fixed(k, 0, "KB/S");
}

std::optional<std::string> SizeText(int64_t bytes) {
    const double b = static_cast<double>(bytes);
    // The limits are decimal but the division is binary, so gigabytes begin just below 1:
    // 1024000000 bytes show as "0.95GB".
    if (bytes < 1024000000LL) return Fixed(b / 1024.0 / 1024.0, 2, "MB");
    if (bytes < 1024000000000LL) return Fixed(b / 1024.0 / 1024.0 / 1024.0, 2, "GB");
    return std::nullopt;
}

}  // namespace qw
