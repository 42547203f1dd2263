#pragma once
// The expanded size of an image in a WIM file, read from the file's own XML data: the header
// (208 bytes) names the XML resource (reshdr "rhXmlData": 7 bytes of stored size, 1 byte of
// flags, 8 bytes of offset, 8 bytes of original size, at byte 72), a UTF-16LE document
// <WIM><IMAGE INDEX="n">...<TOTALBYTES>bytes</TOTALBYTES>...</IMAGE></WIM>, where an image's
// TOTALBYTES is the sum of its files' sizes. Portable: the platforms give the reads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qw {

inline constexpr size_t kWimHeaderBytes = 208;
// No real WIM's XML data comes near this; a larger one is refused unread.
inline constexpr uint64_t kMaxWimXmlBytes = 16ull * 1024 * 1024;

// Reads exactly `length` bytes at `offset`; nullopt when the file is shorter or a read fails.
using RangeRead = std::function<std::optional<std::string>(uint64_t offset, size_t length)>;

bool HasWimMagic(const std::string& head);

// The TOTALBYTES of image `index` (1 is the first); nullopt for a file that is no WIM, a WIM
// split into parts, XML data that is compressed, too large, damaged or names no such image.
std::optional<uint64_t> WimImageTotalBytes(const RangeRead& read, unsigned index = 1);

// The same from the XML data's bytes (UTF-16LE, with or without its byte-order mark).
std::optional<uint64_t> WimXmlImageTotalBytes(const std::string& xmlUtf16, unsigned index = 1);

}  // namespace qw
