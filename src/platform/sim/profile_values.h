#pragma once
// Checked reading of a profile's values: every number within the range its use allows,
// every path a full Windows path, each error naming the file and the key.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qw::sim::profile {

// Sizes and offsets stay below 1 PiB, so that sums of them cannot overflow.
inline constexpr int64_t kMaxBytes = int64_t{1} << 50;

[[noreturn]] void Fail(const std::string& source, const std::string& problem);

// A whole number from `min` to `max`; `key` names it in the error.
int64_t Whole(const nlohmann::json& v, const std::string& key, int64_t min, int64_t max, const std::string& source);
// The member `name` of `obj` as a whole number, `byDefault` when absent.
int64_t WholeOr(const nlohmann::json& obj, const char* name, int64_t byDefault, const std::string& where, int64_t min,
                int64_t max, const std::string& source);
// A byte count from "<name>_bytes" or "<name>_gb" (GiB, fractions allowed); nullopt when
// neither is given.
std::optional<int64_t> Bytes(const nlohmann::json& obj, const std::string& name, const std::string& where,
                             const std::string& source);

// A path for a one-line message: control characters shown as '?'.
std::string Printable(std::string s);

// Checks a full Windows path to a file or folder below a drive's root ("C:\a\b"); the
// problem, or empty when it is one.
std::string WindowsPathProblem(const std::string& path);

}  // namespace qw::sim::profile
