#pragma once
// qwsim catalogue: a catalogue file read as the program reads it, entry by entry.
#include <optional>
#include <ostream>
#include <string>

namespace qwsim {

// Prints one block per entry: its number, the nine fields, whether it can be downloaded,
// whether its file name is taken and why not, and its checksum. 0 when every entry is
// usable, 1 when some are refused (or the file has no line), 2 when it cannot be read.
// With `key` (a minisign public key, or a file holding one) FILE.minisig must be a good
// signature by it, as the program asks: otherwise the reason is printed and 1 returned; and
// every downloadable entry then needs its SHA-256.
int Catalogue(const std::string& file, const std::optional<std::string>& key, std::ostream& out);

}  // namespace qwsim
