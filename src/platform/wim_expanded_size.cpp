#include "platform/wim_expanded_size.h"

namespace qw {

namespace {

uint64_t LittleEndian(const std::string& b, size_t at, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
    return v;
}

constexpr size_t kXmlReshdr = 72;
constexpr size_t kPartNumber = 40;
constexpr size_t kTotalParts = 42;
constexpr uint8_t kReshdrCompressed = 0x04;

// The tags are ASCII: a code unit beyond it becomes '?', which no tag or number holds.
std::optional<std::string> Narrow(const std::string& utf16) {
    if (utf16.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(utf16.size() / 2);
    for (size_t i = 0; i < utf16.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(utf16[i]) | (static_cast<unsigned char>(utf16[i + 1]) << 8);
        if (unit == 0xFEFF && i == 0) continue;
        if (unit == 0) return std::nullopt;
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return out;
}

std::optional<uint64_t> Decimal(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    if (a == std::string::npos || b - a + 1 > 19) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = a; i <= b; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    return v;
}

// The start of the element <IMAGE INDEX="index"> (either quote), after its '>'.
std::optional<size_t> ImageElement(const std::string& xml, unsigned index) {
    const std::string want = std::to_string(index);
    for (size_t at = xml.find("<IMAGE"); at != std::string::npos; at = xml.find("<IMAGE", at + 1)) {
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) return std::nullopt;
        const std::string tag = xml.substr(at, end - at);
        if (tag.size() > 6 && tag[6] != ' ') continue;  // <IMAGEx...> is another element
        for (const char q : {'"', '\''})
            if (tag.find(std::string(" INDEX=") + q + want + q) != std::string::npos) return end + 1;
    }
    return std::nullopt;
}

}  // namespace

bool HasWimMagic(const std::string& head) { return head.size() >= 8 && head.compare(0, 8, std::string("MSWIM\0\0\0", 8)) == 0; }

std::optional<uint64_t> WimXmlImageTotalBytes(const std::string& xmlUtf16, unsigned index) {
    const auto xml = Narrow(xmlUtf16);
    if (!xml) return std::nullopt;
    const auto start = ImageElement(*xml, index);
    if (!start) return std::nullopt;
    const size_t close = xml->find("</IMAGE>", *start);
    if (close == std::string::npos) return std::nullopt;
    // TOTALBYTES directly in the image element, not in one nested inside it.
    size_t depth = 0;
    for (size_t at = xml->find('<', *start); at != std::string::npos && at < close; at = xml->find('<', at + 1)) {
        if (xml->compare(at, 12, "<TOTALBYTES>") == 0 && depth == 0) {
            const size_t end = xml->find("</TOTALBYTES>", at);
            if (end == std::string::npos || end > close) return std::nullopt;
            return Decimal(xml->substr(at + 12, end - at - 12));
        }
        const size_t gt = xml->find('>', at);
        if (gt == std::string::npos) return std::nullopt;
        if ((*xml)[at + 1] == '/') {
            if (depth == 0) return std::nullopt;
            --depth;
        } else if ((*xml)[at + 1] != '?' && (*xml)[at + 1] != '!' && (*xml)[gt - 1] != '/') {
            ++depth;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> WimImageTotalBytes(const RangeRead& read, unsigned index) {
    const auto header = read(0, kWimHeaderBytes);
    if (!header || header->size() != kWimHeaderBytes || !HasWimMagic(*header)) return std::nullopt;
    if (LittleEndian(*header, 8, 4) < kWimHeaderBytes) return std::nullopt;
    // A split WIM's parts are applied together; the staging takes whole images only.
    if (LittleEndian(*header, kPartNumber, 2) != 1 || LittleEndian(*header, kTotalParts, 2) != 1) return std::nullopt;
    const uint64_t stored = LittleEndian(*header, kXmlReshdr, 7);
    const uint8_t flags = static_cast<uint8_t>((*header)[kXmlReshdr + 7]);
    const uint64_t offset = LittleEndian(*header, kXmlReshdr + 8, 8);
    const uint64_t original = LittleEndian(*header, kXmlReshdr + 16, 8);
    if ((flags & kReshdrCompressed) || stored != original || stored == 0 || stored > kMaxWimXmlBytes) return std::nullopt;
    if (offset < kWimHeaderBytes) return std::nullopt;
    const auto xml = read(offset, static_cast<size_t>(stored));
    if (!xml || xml->size() != stored) return std::nullopt;
    return WimXmlImageTotalBytes(*xml, index);
}

}  // namespace qw
