#pragma once
// qwsim catalogue: a catalogue file read as the program reads it, entry by entry.
#include <ostream>
#include <string>

namespace qwsim {

// Prints one block per entry: its number, the nine fields, whether it can be downloaded,
// whether its file name is taken and why not, and its checksum. 0 when every entry is
// usable, 1 when some are refused (or the file has no line), 2 when it cannot be read.
int Catalogue(const std::string& file, std::ostream& out);

}  // namespace qwsim
