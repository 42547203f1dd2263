#pragma once
// The parts of an image file that wimlib's own checks do not cover. wimlib's integrity
// table covers the bytes from the end of the header to the end of the blob table, and
// its verify checks every resource's hash; neither covers the 208-byte header or the XML
// document (image names, our boot sectors). The seal is a CRC-32 over the header and the
// XML, kept in the XML itself as the image property QWCHECK: computed with "00000000" in
// its place, then written over those eight characters (same length, so no offset moves).
// Portable: works on bytes.
#include <cstdint>
#include <optional>
#include <string>

namespace qw::imaging {

inline constexpr std::size_t kWimHeaderSize = 208;
inline constexpr const char* kSealProperty = "QWCHECK";
inline constexpr const char* kSealPlaceholder = "00000000";

struct WimRegion {
    uint64_t offset = 0;
    uint64_t size = 0;          // bytes stored in the file
    uint8_t flags = 0;          // the resource header's flags (kResourceCompressed)
    uint64_t originalSize = 0;  // bytes before compression
};

inline constexpr uint8_t kResourceCompressed = 0x04;

struct WimLayout {
    WimRegion blobTable, xml, bootMetadata, integrity;
    uint32_t imageCount = 0;
    uint64_t end = 0;  // the end of the last region: nothing may follow it
};

// nullopt with the reason when the bytes are no WIM header.
std::optional<WimLayout> ReadWimHeader(const std::string& header, std::string& why);

uint32_t Crc32(const std::string& bytes, uint32_t crc = 0);

// The byte offset inside `xml` (UTF-16LE) of the seal's eight characters; nullopt when the
// XML holds the property not exactly once.
std::optional<std::size_t> SealValueAt(const std::string& xml);

// The seal over the header and the XML, the seal's own characters taken as the placeholder.
std::optional<uint32_t> ComputeSeal(const std::string& header, std::string xml);
// The seal as written in the XML.
std::optional<uint32_t> StoredSeal(const std::string& xml);
// The eight hex characters of a seal in UTF-16LE, as they go into the XML.
std::string SealText(uint32_t seal);

// Hex for binary image properties (boot sectors); nullopt for anything else than pairs of
// lower-case hex digits.
std::string ToHex(const std::string& bytes);
std::optional<std::string> FromHex(const std::string& hex);

}  // namespace qw::imaging
