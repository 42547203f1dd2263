#include "image_seal.h"

#include <array>

namespace qw::imaging {

namespace {

uint64_t Le(const std::string& b, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

WimRegion Region(const std::string& h, std::size_t at) {
    // A resource header: 7 bytes of stored size, 1 byte of flags, the offset, the original size.
    return {Le(h, at + 8, 8), Le(h, at, 7), static_cast<uint8_t>(h[at + 7]), Le(h, at + 16, 8)};
}

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

std::optional<WimLayout> ReadWimHeader(const std::string& h, std::string& why) {
    if (h.size() < kWimHeaderSize || h.compare(0, 8, std::string("MSWIM\0\0\0", 8)) != 0) {
        why = "it is no WIM image (wrong signature)";
        return std::nullopt;
    }
    if (Le(h, 8, 4) != kWimHeaderSize) {
        why = "its header size is wrong";
        return std::nullopt;
    }
    if (Le(h, 40, 2) != 1 || Le(h, 42, 2) != 1) {
        why = "it is one part of a split image";
        return std::nullopt;
    }
    WimLayout l;
    l.imageCount = static_cast<uint32_t>(Le(h, 44, 4));
    l.blobTable = Region(h, 48);
    l.xml = Region(h, 72);
    l.bootMetadata = Region(h, 96);
    l.integrity = Region(h, 124);
    for (const WimRegion* r : {&l.blobTable, &l.xml, &l.bootMetadata, &l.integrity}) {
        if (r->offset > UINT64_MAX - r->size) {
            why = "its header names a region past any file's end";
            return std::nullopt;
        }
        if (r->size && r->offset + r->size > l.end) l.end = r->offset + r->size;
    }
    if (l.xml.size == 0 || l.blobTable.size == 0) {
        why = "its header names no XML data or no blob table";
        return std::nullopt;
    }
    return l;
}

uint32_t Crc32(const std::string& bytes, uint32_t crc) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::optional<std::size_t> SealValueAt(const std::string& xml) {
    const std::string open = Utf16(std::string("<") + kSealProperty + ">");
    const std::string close = Utf16(std::string("</") + kSealProperty + ">");
    const auto at = xml.find(open);
    if (at == std::string::npos || at % 2 != 0 || xml.find(open, at + 1) != std::string::npos) return std::nullopt;
    const std::size_t value = at + open.size();
    if (xml.compare(value + 16, close.size(), close) != 0) return std::nullopt;
    return value;
}

std::optional<uint32_t> ComputeSeal(const std::string& header, std::string xml) {
    const auto at = SealValueAt(xml);
    if (!at || header.size() != kWimHeaderSize) return std::nullopt;
    xml.replace(*at, 16, Utf16(kSealPlaceholder));
    return Crc32(xml, Crc32(header));
}

std::optional<uint32_t> StoredSeal(const std::string& xml) {
    const auto at = SealValueAt(xml);
    if (!at) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = xml[*at + 2 * i];
        if (xml[*at + 2 * i + 1] != '\0') return std::nullopt;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

std::string SealText(uint32_t seal) {
    static const char* const kDigits = "0123456789abcdef";
    std::string s;
    for (int i = 7; i >= 0; --i) s += kDigits[(seal >> (4 * i)) & 0xF];
    return Utf16(s);
}

std::string ToHex(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 0xF];
    }
    return s;
}

std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (char c : {hex[i], hex[i + 1]}) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                return std::nullopt;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return out;
}

}  // namespace qw::imaging
