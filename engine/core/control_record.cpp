/*
 * Writes a control record as lines of a key, a space and a value, and reads that text back. The
 * reader takes the lines in one pass and gives up at the first one it can't accept. Ranges are
 * checked as they arrive, so the length has to stand before them.
 */
#include "core/control_record.h"

#include <sstream>

namespace qwdl {
namespace {

constexpr const char* kMagic = "qwdl-control 1";

bool ParseInt(const std::string& s, int64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    int64_t v = 0;
    for (char c : s) {
        // A sign or blank fails here too, and out keeps its old value.
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::string FormatControlRecord(const ControlRecord& r) {
    std::ostringstream out;
    out << kMagic << "\nurl " << r.url << "\nlength " << r.length << "\nvalidator " << r.validator << "\n";
    for (const auto& m : r.missing) out << "missing " << m.from << " " << m.to << "\n";
    out << "end\n";
    return out.str();
}

std::optional<ControlRecord> ParseControlRecord(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) return std::nullopt;
    ControlRecord r;
    bool haveUrl = false, haveLength = false, haveValidator = false, ended = false;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        // Only the first space splits, so a validator that is a date with spaces survives whole.
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "url" && !haveUrl) {
            r.url = value;
            haveUrl = true;
        } else if (key == "length" && !haveLength) {
            if (!ParseInt(value, r.length)) return std::nullopt;
            haveLength = true;
        } else if (key == "validator" && !haveValidator) {
            r.validator = value;
            haveValidator = true;
        } else if (key == "missing" && haveLength) {
            const auto gap = value.find(' ');
            ByteRange m;
            if (gap == std::string::npos || !ParseInt(value.substr(0, gap), m.from) ||
                !ParseInt(value.substr(gap + 1), m.to))
                return std::nullopt;
            // Ranges may touch but not overlap: after 0 100, a range from 100 passes and one from
            // 99 fails.
            const int64_t floor = r.missing.empty() ? 0 : r.missing.back().to;
            if (m.from < floor || m.to <= m.from || m.to > r.length) return std::nullopt;
            r.missing.push_back(m);
        } else if (key == "end" && value.empty()) {
            ended = true;
            break;
        } else {
            // Unknown keys, a repeated url, length or validator, and a range before the length end
            // up here.
            return std::nullopt;
        }
    }
    // Without the end line the text may be cut short and lack ranges. An empty missing list is
    // valid.
    if (!ended || !haveUrl || !haveLength || !haveValidator || r.url.empty() || r.validator.empty())
        return std::nullopt;
    return r;
}

}  // namespace qwdl
