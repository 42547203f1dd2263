/*
 * Answers folder listings, copies, renames, file times, ini reads and known-folder look-ups for a
 * simulated PC, and tells its time. Attributes come from the same store that the plain file
 * operations use, and a copy goes through their shared free-space routine. Copy and move differ
 * from those operations in returning a reason, and the order of their checks decides which reason
 * is given when several apply. The clock needs no machine: it follows the host or a frozen time.
 */
#include "platform/sim/sim_folder_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "inspect/registry_path.h"
#include "platform/api/file_ops.h"
#include "platform/api/registry.h"
#include "platform/sim/sim_file_ops.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFileTimeEpochOffset = 11644473600ULL;  // seconds from 1601 to 1970
// A file time counts steps of 100 nanoseconds, ten million to the second.
constexpr uint64_t kTicksPerSecond = 10000000ULL;

// The carriage return counts as a blank because the lines are split at the line feed alone.
std::string TrimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The Unix time 0 becomes 116444736000000000.
uint64_t ToFileTime(const timespec& t) {
    return (static_cast<uint64_t>(t.tv_sec) + kFileTimeEpochOffset) * kTicksPerSecond +
           static_cast<uint64_t>(t.tv_nsec) / 100;
}

// Callers add the machine's UTC offset beforehand, so gmtime_r is used and the host's own time
// zone does not enter. tm counts years from 1900 and months from 0.
LocalTime Broken(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    tm parts{};
    gmtime_r(&t, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

// Replaces %name% in one pass, names matched ignoring case; inserted values are not expanded
// again. With HOME set to C:\U, "%HOME%\Desktop" gives "C:\U\Desktop".
std::string ExpandVariables(SimMachine& m, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        // Plain characters and a percent sign without a partner are copied as they are.
        if (end == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string name = text.substr(i + 1, end - i - 1);
        std::optional<std::string> value;
        for (const auto& [k, v] : m.profile().environment)
            if (EqualsIgnoreAsciiCase(k, name)) value = v;
        // An unknown variable stays in the text with both percent signs.
        out += value ? *value : text.substr(i, end - i + 1);
        i = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::vector<DirEntry>> SimFolderOps::List(const std::string& folder) {
    const auto host = m_.HostPath(folder);
    std::error_code ec;
    if (!host || !fs::is_directory(*host, ec)) return std::nullopt;
    std::vector<DirEntry> entries;
    fs::directory_iterator it(*host, ec);
    if (ec) return std::nullopt;
    for (const auto& e : it) {
        const fs::path p = e.path();
        uint32_t a = StoredAttributes(m_, p);
        // The link itself is asked, not its target, since the attribute look-up follows links and
        // would not show one.
        if (fs::is_symlink(fs::symlink_status(p, ec))) a |= kAttrReparsePoint;
        if (a == 0) a = 0x80;
        entries.push_back({p.filename().string(), a});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& x, const DirEntry& y) { return ToLowerAscii(x.name) < ToLowerAscii(y.name); });
    std::string trimmed = folder;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    // "C:\" is cut to "C:", two characters, and counts as a root; "C:\Boot" is longer and gets the
    // two dot entries. They go in after the sort, so no name can come before them.
    if (trimmed.size() > 2) {  // a drive root lists no "." and ".."
        entries.insert(entries.begin(), {{".", kAttrDirectory}, {"..", kAttrDirectory}});
    }
    return entries;
}

// Compares whole path texts ignoring case, so a file counts as locked only under the spelling used
// in the list.
bool SimFolderOps::IsLocked(const std::string& path) const {
    std::istringstream lines(m_.StateValue(kLockedFilesState).value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && EqualsIgnoreAsciiCase(line, path)) return true;
    return false;
}

CopyError SimFolderOps::CopyReplacing(const std::string& from, const std::string& to) {
    const auto src = m_.HostPath(from);
    const auto dst = m_.HostPath(to);
    std::error_code ec;
    if (!src || !fs::exists(*src, ec)) return CopyError::SourceMissing;
    if (!fs::is_regular_file(*src, ec)) return CopyError::AccessDenied;  // a folder is no file to copy
    // The source's lock is tested before anything about the target, so a locked source is reported
    // even when the target could not be written either.
    if (IsLocked(from)) return CopyError::Locked;
    if (!dst || !fs::is_directory(dst->parent_path(), ec)) return CopyError::Other;
    if (m_.OnDisc(*dst)) return CopyError::AccessDenied;
    const bool replacing = fs::exists(*dst, ec);
    if (replacing) {
        // The system bit alone does not stop the copy; read-only and hidden do.
        if (fs::is_directory(*dst, ec) || (StoredAttributes(m_, *dst) & (kAttrReadOnly | kAttrHidden)))
            return CopyError::AccessDenied;
        // Both paths may lead to one host file, which must not be copied onto itself.
        if (fs::equivalent(*src, *dst, ec)) return CopyError::AccessDenied;
        if (IsLocked(to)) return CopyError::Locked;
    }
    switch (CopyWithinFreeSpace(m_, *src, *dst, to)) {
        case CopyOutcome::Copied:
            break;
        case CopyOutcome::DiskFull:
            return CopyError::DiskFull;
        case CopyOutcome::PathTooLong:
            return CopyError::PathTooLong;
        case CopyOutcome::Failed:
            return CopyError::Other;
    }
    // Reached only after a full copy, so a failed one does not give the target the source's bits.
    StoreAttributes(m_, *dst, StoredAttributes(m_, *src));
    return CopyError::None;
}

CopyError SimFolderOps::MoveReplacing(const std::string& from, const std::string& to) {
    const auto src = m_.HostPath(from);
    const auto dst = m_.HostPath(to);
    std::error_code ec;
    if (!src || !fs::is_regular_file(*src, ec)) return CopyError::SourceMissing;
    if (!dst || !fs::is_directory(dst->parent_path(), ec)) return CopyError::Other;
    if (m_.OnDisc(*src) || m_.OnDisc(*dst)) return CopyError::AccessDenied;
    // The drive letters are compared by the partition they stand for, so two letters of one
    // partition count as the same volume.
    if (m_.PartitionOfLetter(from.empty() ? 0 : from[0]) != m_.PartitionOfLetter(to.empty() ? 0 : to[0]))
        return CopyError::Other;  // ERROR_NOT_SAME_DEVICE: a rename stays on its volume
    if (IsLocked(from)) return CopyError::Locked;
    if (fs::exists(*dst, ec)) {
        // Unlike a copy, a move may replace a hidden target; only the read-only bit refuses it.
        if (fs::is_directory(*dst, ec) || (StoredAttributes(m_, *dst) & kAttrReadOnly)) return CopyError::AccessDenied;
        if (IsLocked(to)) return CopyError::Locked;
    }
    const uint32_t attributes = StoredAttributes(m_, *src);
    // Must be measured before the rename, which puts the source in the old target's place. Without
    // a target it is 0.
    const auto old = static_cast<int64_t>(fs::is_regular_file(*dst, ec) ? fs::file_size(*dst, ec) : 0);
    fs::rename(*src, *dst, ec);
    if (ec) return CopyError::Other;
    m_.NoteCopiedBytes(to, -old);  // the replaced file's room comes back
    // The entry under the old name is dropped so that a later file there does not inherit it; the
    // bits read before the rename go to the new name.
    ForgetAttributes(m_, *src);
    StoreAttributes(m_, *dst, attributes);
    return CopyError::None;
}

std::optional<FileTimes> SimFolderOps::Times(const std::string& file) {
    const auto host = m_.HostPath(file);
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
    return FileTimes{ToFileTime(st.st_mtim), ToFileTime(st.st_mtim), ToFileTime(st.st_atim)};
}

// Only the first section with the name is searched, and its first matching key wins. A missing key
// and an empty value both give an empty string.
std::string ProfileValue(const std::string& ini, const std::string& section, const std::string& key) {
    std::istringstream lines(ini);
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string t = TrimBlanks(line);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            // Without a closing bracket the rest of the line is the name, so "[boot" opens the
            // section "boot".
            const std::string name =
                TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (inSection) return "";  // the section ended without the key
            inSection = EqualsIgnoreAsciiCase(name, TrimBlanks(section));
            continue;
        }
        if (!inSection) continue;
        // Only the first equals sign divides the line: "a=b=c" gives the key "a" and the value
        // "b=c".
        const auto eq = t.find('=');
        if (eq == std::string::npos || !EqualsIgnoreAsciiCase(TrimBlanks(t.substr(0, eq)), TrimBlanks(key))) continue;
        std::string value = TrimBlanks(t.substr(eq + 1));
        // One pair of equal quotes around the value is taken off. The length test keeps a value
        // that is a single quote character from being treated as a pair.
        if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

std::string SimFolderOps::ReadProfileString(const std::string& section, const std::string& key,
                                            const std::string& file) {
    const auto host = m_.HostPath(file);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec)) return "";
    // Names are turned into the file's code page 936 bytes for matching, and the value found is
    // turned back; a failed conversion either way reads as an empty string.
    const auto s = codec_.Utf8ToCp936(section), k = codec_.Utf8ToCp936(key);
    if (!s || !k) return "";
    return codec_.Cp936ToUtf8(ProfileValue(ReadHostFile(*host), *s, *k)).value_or("");
}

std::string SimFolderOps::KnownFolderPath(KnownFolder folder) {
    static const char* const kUser =
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static const char* const kMachine =
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // The preset key and value are those for Documents, which is why its case changes nothing.
    const char* key = kUser;
    const char* value = "Personal";
    switch (folder) {
        case KnownFolder::Documents:
            break;
        case KnownFolder::Favorites:
            value = "Favorites";
            break;
        case KnownFolder::Desktop:
            value = "Desktop";
            break;
        case KnownFolder::CommonDesktop:
            key = kMachine;
            value = "Common Desktop";
            break;
    }
    const ParsedRegPath parsed = ParseRegPath(key);
    for (const auto& [k, values] : m_.profile().registry) {
        const ParsedRegPath have = ParseRegPath(k);
        // Both keys are parsed before they are compared, and the subkey's case does not matter. A
        // match without the wanted value lets the search go on.
        if (have.root != parsed.root || !EqualsIgnoreAsciiCase(have.subKey, parsed.subKey)) continue;
        for (const auto& [name, v] : values)
            if (EqualsIgnoreAsciiCase(name, value)) {
                // Trailing NUL characters in the registry data are removed, or they would end up
                // in the path.
                std::string text = v.data;
                while (!text.empty() && text.back() == '\0') text.pop_back();
                return ExpandVariables(m_, text);
            }
    }
    return "";
}

uint32_t SimClock::TickCount() {
    ++readings_;
    // fetch_add returns the count before the step: frozen at 100 with a step of 10, readings give
    // 100, 110, 120. Being atomic, two threads never get the same reading twice over.
    if (frozen_) return tick_.fetch_add(step_.load());
    // Milliseconds are cut to 32 bits, so the count wraps to 0 after about 49.7 days; differences
    // taken in unsigned arithmetic stay right across one wrap.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

LocalTime SimClock::Now() {
    // The frozen local time stands still even while the tick counter moves on.
    if (frozen_) return *frozen_;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return Broken(seconds + kUtcOffsetMinutes * 60);
}

std::optional<LocalTime> SimClock::ToLocal(uint64_t fileTimeUtc) {
    // Fractions of a second are dropped. The subtraction is signed, so times before 1970 come out
    // negative instead of wrapping.
    const int64_t seconds =
        static_cast<int64_t>(fileTimeUtc / kTicksPerSecond) - static_cast<int64_t>(kFileTimeEpochOffset);
    // The same fixed offset applies whether or not the clock is frozen: 116444736000000000 gives
    // 1970-01-01 08:00:00.
    return Broken(seconds + kUtcOffsetMinutes * 60);
}

}  // namespace qw::sim
