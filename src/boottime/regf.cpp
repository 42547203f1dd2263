#include "boottime/regf.h"

#include <set>

namespace qw::boottime {

namespace {

constexpr size_t kBase = 4096;      // the hive bins start behind the base block
constexpr int kMaxDepth = 64;       // nested "ri" lists and key paths
constexpr uint32_t kMaxValues = 1u << 16;
constexpr uint32_t kMaxSubkeys = 1u << 20;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

class Hive {
public:
    explicit Hive(const std::string& b) : b_(b) {}

    bool Valid() const { return b_.size() >= kBase && b_.compare(0, 4, "regf") == 0; }
    uint32_t RootCell() const { return U32(0x24); }

    // The data of the cell at a hive-bin offset, without its size field.
    std::optional<std::string_view> Cell(uint32_t offset) const {
        if (offset == 0xFFFFFFFFu) return std::nullopt;
        const size_t at = kBase + static_cast<size_t>(offset);
        if (at < kBase || at + 4 > b_.size()) return std::nullopt;
        const int32_t size = static_cast<int32_t>(U32(at));
        // Allocated cells have negative sizes; a free one is no key or value.
        if (size >= 0 || size == INT32_MIN) return std::nullopt;
        const size_t n = static_cast<size_t>(-static_cast<int64_t>(size));
        if (n < 4 || at + n > b_.size()) return std::nullopt;
        return std::string_view(b_).substr(at + 4, n - 4);
    }

    uint32_t U32(size_t at) const {
        if (at + 4 > b_.size()) return 0;
        return Le32(std::string_view(b_).substr(at, 4));
    }

    static uint32_t Le32(std::string_view s) {
        if (s.size() < 4) return 0;
        return static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8 | static_cast<uint8_t>(s[2]) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
    }
    static uint16_t Le16(std::string_view s) {
        if (s.size() < 2) return 0;
        return static_cast<uint16_t>(static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8);
    }

private:
    const std::string& b_;
};

// UTF-16LE to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint32_t c = Hive::Le16(s.substr(i, 2));
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < s.size()) {
            const uint32_t lo = Hive::Le16(s.substr(i + 2, 2));
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A key's name, or nullopt when the cell is no key.
std::optional<std::string> KeyName(std::string_view nk) {
    if (nk.size() < 0x4C || nk.substr(0, 2) != "nk") return std::nullopt;
    const uint16_t flags = Hive::Le16(nk.substr(2));
    const uint16_t len = Hive::Le16(nk.substr(0x48));
    if (0x4C + static_cast<size_t>(len) > nk.size()) return std::nullopt;
    const std::string_view raw = nk.substr(0x4C, len);
    return (flags & 0x20) ? std::string(raw) : Utf16ToUtf8(raw);
}

// Looks through a subkey list (lf, lh, li, or ri of those) for a key of that name.
std::optional<uint32_t> FindSubkey(const Hive& h, uint32_t list, const std::string& lowerName, int depth,
                                   std::set<uint32_t>& seen) {
    if (depth > kMaxDepth || !seen.insert(list).second) return std::nullopt;
    const auto cell = h.Cell(list);
    if (!cell || cell->size() < 4) return std::nullopt;
    const std::string_view sig = cell->substr(0, 2);
    const uint16_t count = Hive::Le16(cell->substr(2));
    const size_t step = (sig == "lf" || sig == "lh") ? 8 : (sig == "li" || sig == "ri") ? 4 : 0;
    if (!step || 4 + count * step > cell->size()) return std::nullopt;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t off = Hive::Le32(cell->substr(4 + i * step, 4));
        if (sig == "ri") {
            if (const auto k = FindSubkey(h, off, lowerName, depth + 1, seen)) return k;
            continue;
        }
        const auto nk = h.Cell(off);
        if (!nk) continue;
        const auto name = KeyName(*nk);
        if (name && Lower(*name) == lowerName) return off;
    }
    return std::nullopt;
}

std::optional<RegValue> Value(const Hive& h, uint32_t offset) {
    const auto vk = h.Cell(offset);
    if (!vk || vk->size() < 0x14 || vk->substr(0, 2) != "vk") return std::nullopt;
    const uint16_t nameLen = Hive::Le16(vk->substr(2));
    const uint32_t size = Hive::Le32(vk->substr(4));
    const uint32_t dataOffset = Hive::Le32(vk->substr(8));
    const uint16_t flags = Hive::Le16(vk->substr(0x10));
    if (0x14 + static_cast<size_t>(nameLen) > vk->size()) return std::nullopt;
    RegValue v;
    const std::string_view raw = vk->substr(0x14, nameLen);
    v.name = (flags & 1) ? std::string(raw) : Utf16ToUtf8(raw);
    v.type = Hive::Le32(vk->substr(0x0C));
    if (size & 0x80000000u) {
        // Four bytes or fewer live in the offset field itself.
        const uint32_t n = size & 0x7FFFFFFFu;
        if (n > 4) return std::nullopt;
        v.data = std::string(vk->substr(8, n));
        return v;
    }
    const auto data = h.Cell(dataOffset);
    // Big-data ("db") values are not read: nothing here needs one.
    if (!data || size > data->size()) return std::nullopt;
    v.data = std::string(data->substr(0, size));
    return v;
}

}  // namespace

std::optional<std::vector<RegValue>> ReadHiveKeyValues(const std::string& bytes, const std::string& path) {
    const Hive h(bytes);
    if (!h.Valid()) return std::nullopt;
    uint32_t key = h.RootCell();
    auto nk = h.Cell(key);
    if (!nk || !KeyName(*nk)) return std::nullopt;
    std::string part;
    int depth = 0;
    const auto descend = [&](const std::string& name) -> bool {
        if (name.empty()) return true;
        if (++depth > kMaxDepth) return false;
        const uint32_t subkeys = Hive::Le32(nk->substr(0x14));
        if (subkeys == 0 || subkeys > kMaxSubkeys) return false;
        std::set<uint32_t> seen;
        const auto next = FindSubkey(h, Hive::Le32(nk->substr(0x1C)), Lower(name), 0, seen);
        if (!next) return false;
        key = *next;
        nk = h.Cell(key);
        return nk && KeyName(*nk);
    };
    for (char c : path + "\\") {
        if (c == '\\') {
            if (!descend(part)) return std::nullopt;
            part.clear();
        } else {
            part += c;
        }
    }
    std::vector<RegValue> values;
    const uint32_t count = Hive::Le32(nk->substr(0x24));
    if (count == 0) return values;
    if (count > kMaxValues) return std::nullopt;
    const auto list = h.Cell(Hive::Le32(nk->substr(0x28)));
    if (!list || static_cast<size_t>(count) * 4 > list->size()) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto v = Value(h, Hive::Le32(list->substr(i * 4, 4)))) values.push_back(*v);
    return values;
}

}  // namespace qw::boottime
