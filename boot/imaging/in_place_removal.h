#pragma once
// The removal an in-place load does instead of a format, over the partition mounted
// read-write at `root` (or any folder standing for it): every root entry but what
// bootjob/in_place.h keeps goes, folders with all they hold. Run again after a cut, it
// removes what is left; it never looks inside what it keeps.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qw::imaging {

// The root entries' names, in the order the folder lists them; empty with `why` set when
// the root cannot be read.
std::vector<std::string> RootNames(const std::string& root, std::string& why);

// The bytes the kept entries take (file sizes rounded up to 4 KiB): what stays beside the
// image once the rest is gone.
uint64_t KeptBytes(const std::string& root);

// Removes every root entry not kept; false with the first failure in `why` (what was
// removed until then stays removed). `progress` hears one line per removed entry.
bool RemoveAllButKept(const std::string& root, const std::function<void(const std::string&)>& progress,
                      std::string& why);

}  // namespace qw::imaging
