#pragma once
// A file's access list in a form the logic and the tests can compare: each trustee by the
// string form of its SID and the rights it is given or denied, and whether the list takes
// anything from the folder. The files a staging leaves for the RAM system carry the
// administrators' list: whoever may change them between the staging and the restart has
// the PC, as the RAM system runs them with full rights.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qw {

inline constexpr const char* kSystemSid = "S-1-5-18";
inline constexpr const char* kAdministratorsSid = "S-1-5-32-544";
inline constexpr const char* kUsersSid = "S-1-5-32-545";
inline constexpr const char* kAuthenticatedUsersSid = "S-1-5-11";

// Access masks as Windows keeps them on a file.
inline constexpr uint32_t kFileAllAccess = 0x001F01FF;    // full control
inline constexpr uint32_t kFileModify = 0x001301BF;       // "Modify"
inline constexpr uint32_t kFileReadExecute = 0x001200A9;  // "Read & execute"
// Any of these lets a trustee change the file's bytes, replace it or change its list:
// write and append data, write extended attributes and attributes, delete, write the list
// or the owner, and the generic write and all.
inline constexpr uint32_t kRightsThatChange =
    0x0002 | 0x0004 | 0x0010 | 0x0100 | 0x00010000 | 0x00040000 | 0x00080000 | 0x40000000 | 0x10000000;

struct AccessEntry {
    std::string trustee;  // "S-1-5-18"
    uint32_t rights = 0;
    bool allowed = true;     // false: the entry denies the rights
    bool inherited = false;  // the entry came from the folder
    bool operator==(const AccessEntry&) const = default;
};

struct AccessList {
    std::string owner;         // the owner's SID; empty when it could not be read
    bool isProtected = false;  // the list takes nothing from its folder
    std::vector<AccessEntry> entries;
};

// Full control for the system and the administrators, nothing for anyone else, nothing
// inherited; owned by the administrators.
inline AccessList AdminOnlyAccess() {
    return {kAdministratorsSid,
            true,
            {{kSystemSid, kFileAllAccess, true, false}, {kAdministratorsSid, kFileAllAccess, true, false}}};
}

// Whether the list is the administrators' list (the owner aside: it may be the
// administrator's own account where the group could not be made the owner).
inline bool IsAdminOnly(const AccessList& list) {
    if (!list.isProtected || list.entries.size() != 2) return false;
    const auto has = [&](const AccessEntry& wanted) {
        return std::find(list.entries.begin(), list.entries.end(), wanted) != list.entries.end();
    };
    return has({kSystemSid, kFileAllAccess, true, false}) && has({kAdministratorsSid, kFileAllAccess, true, false});
}

// The trustees other than the system and the administrators that an entry allows to change
// the file.
inline std::vector<std::string> OthersWhoMayChange(const AccessList& list) {
    std::vector<std::string> out;
    for (const auto& e : list.entries)
        if (e.allowed && (e.rights & kRightsThatChange) && e.trustee != kSystemSid && e.trustee != kAdministratorsSid &&
            std::find(out.begin(), out.end(), e.trustee) == out.end())
            out.push_back(e.trustee);
    return out;
}

}  // namespace qw
