/*
 * Overlays the recognised lines of a settings text on the options passed in, so a field without a
 * valid line keeps the caller's value and a later valid line for the same key wins.
 */
#include "core/settings.h"

#include <sstream>

namespace qwdl {
namespace {

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A whole decimal number within [low, high].
bool ReadNumber(const std::string& s, long low, long high, long& out) {
    // Nine digits at most keep std::stol from throwing: 999999999 still fits a 32-bit long. Signs
    // and inner spaces fail the digit test.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const long v = std::stol(s);
    if (v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

JobOptions ApplySettings(const std::string& text, JobOptions options) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Without a ";" find gives npos and substr keeps the whole line.
        line = Trim(line.substr(0, line.find(';')));
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        // Stays unset until ReadNumber succeeds; the && order keeps it from being read before
        // that.
        long v;
        if (key == "connections" && ReadNumber(value, 1, 16, v)) options.connections = static_cast<int>(v);
        if (key == "stall_seconds" && ReadNumber(value, 1, 600, v)) options.stallMs = v * 1000;
        if (key == "max_attempts" && ReadNumber(value, 1, 100, v)) options.maxAttempts = static_cast<int>(v);
    }
    return options;
}

}  // namespace qwdl
