/*
 * Turns JSON values into checked numbers and checks paths. A number that is out of range or of the
 * wrong kind goes to Fail, which throws a MachineError, so callers get only values they can use.
 * An absent key is no error: WholeOr returns its default and Bytes returns nullopt. The path check
 * does not throw; it returns the problem as text for the caller to report.
 */
#include "platform/sim/profile_values.h"

#include "platform/sim/sim_machine.h"

namespace qw::sim::profile {

using nlohmann::json;

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

std::string Join(const std::string& where, const std::string& key) { return where.empty() ? key : where + ": " + key; }

}  // namespace

void Fail(const std::string& source, const std::string& problem) { throw MachineError(source + ": " + problem); }

int64_t Whole(const json& v, const std::string& key, int64_t min, int64_t max, const std::string& source) {
    bool ok = false;
    int64_t out = 0;
    if (v.is_number_unsigned()) {
        // Compared while still unsigned: cast first, a value such as 2^63 would turn negative.
        ok = v.get<uint64_t>() <= static_cast<uint64_t>(max);
        if (ok) out = static_cast<int64_t>(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        out = v.get<int64_t>();
        ok = true;
    }
    // A number written as 5.0 is a float in JSON, takes neither branch above and fails here.
    if (!ok || out < min || out > max)
        Fail(source, key + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return out;
}

int64_t WholeOr(const json& obj, const char* name, int64_t byDefault, const std::string& where, int64_t min,
                int64_t max, const std::string& source) {
    if (!obj.is_object() || !obj.contains(name)) return byDefault;
    return Whole(obj.at(name), Join(where, name), min, max, source);
}

std::optional<int64_t> Bytes(const json& obj, const std::string& name, const std::string& where,
                             const std::string& source) {
    // The exact byte count wins when both keys are given; the _gb value is then not even checked.
    if (obj.contains(name + "_bytes"))
        return Whole(obj.at(name + "_bytes"), Join(where, name + "_bytes"), 0, kMaxBytes, source);
    if (!obj.contains(name + "_gb")) return std::nullopt;
    const json& v = obj.at(name + "_gb");
    constexpr double kMaxGb = static_cast<double>(kMaxBytes) / kGiB;
    // Checked as a double first: converting an out-of-range double to an integer is undefined.
    if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= kMaxGb))
        Fail(source,
             Join(where, name + "_gb") + " must be a number from 0 to " + std::to_string(static_cast<int64_t>(kMaxGb)));
    // Part of a byte is cut off; 1.5 gives 1610612736.
    return static_cast<int64_t>(v.get<double>() * kGiB);
}

std::string Printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

std::string WindowsPathProblem(const std::string& path) {
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!letter || path.size() < 3 || path[1] != ':' || path[2] != '\\')
        return "must be a full Windows path such as C:\\folder\\name";
    // Counts the names below the root: C:\a\..\b goes 1, 0, 1 and passes, C:\a\.. ends at 0 and is
    // refused.
    int depth = 0;
    std::string part;
    for (size_t i = 3; i <= path.size(); ++i) {
        // One step past the end acts as a closing backslash, so the last part is counted too.
        const char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            if (part == "..")
                depth = depth > 0 ? depth - 1 : 0;
            else if (!part.empty() && part != ".")
                ++depth;
            part.clear();
        } else if (static_cast<unsigned char>(c) < 0x20 || std::string("<>:\"|?*").find(c) != std::string::npos) {
            return "holds a character no Windows name can hold";
        } else {
            part += c;
        }
    }
    if (depth == 0) return "names a drive's root, not a file or folder";
    return "";
}

}  // namespace qw::sim::profile
