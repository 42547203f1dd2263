#pragma once
// Reading a 7z archive held in memory with 7-Zip's own C decoder (LZMA, LZMA2, BCJ, BCJ2
// and the other filters it knows), refusing entries that would land outside the folder
// they are unpacked into.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/file_ops.h"

namespace qw {

struct ArchiveEntry {
    std::string path;  // relative, UTF-8, parts joined by "\"
    bool isFolder = false;
    std::string bytes;
};

// Every entry in archive order; nullopt for a damaged archive, or when any entry's path
// is absolute, names a drive, is empty or climbs with "..".
std::optional<std::vector<ArchiveEntry>> ReadSevenZip(const std::string& archive);

// True for a relative path of plain parts (either separator).
bool IsSafeArchivePath(const std::string& path);

// SHA-256 of the bytes, as 64 lower-case hex digits (7-Zip's C implementation).
std::string Sha256Hex(const std::string& bytes);

// SHA-256 of a whole file, read piece by piece (`step` runs after each piece, so a long
// read can let window messages through); nullopt when it cannot be read.
std::optional<std::string> FileSha256Hex(FileOps& files, const std::string& path, const std::function<void()>& step);

}  // namespace qw
