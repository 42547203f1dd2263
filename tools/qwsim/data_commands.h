#pragma once
// qwsim's personal-folder commands: the one-key page's (or the wizard's) backup and restore
// on a simulated PC, and the status refresh's texts.
#include <ostream>
#include <string>

namespace qwsim {

// `groups` lists w (My Documents), s (Favorites) and d (desktops), comma-separated.
// Prints each status text as it changes, then every file not copied with its reason.
// 0 when everything was copied, 1 when something was left behind.
int DataBackup(const std::string& machineDir, const std::string& groups, bool wizard, std::ostream& out);
int DataRestore(const std::string& machineDir, const std::string& groups, bool replaceNewer, std::ostream& out);
// The three status lines and the two image texts.
int DataStatus(const std::string& machineDir, std::ostream& out);

}  // namespace qwsim
