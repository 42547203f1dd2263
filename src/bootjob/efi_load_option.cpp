#include "bootjob/efi_load_option.h"

#include "bootjob/disk_identity.h"
#include "bootjob/utf8.h"

namespace qw::bootjob {

namespace {

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t Get16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }
uint64_t Get64(const std::string& s, size_t at) { return Get32(s, at) | static_cast<uint64_t>(Get32(s, at + 4)) << 32; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// GuidText's 16 bytes back, mixed-endian as GPT keeps them; empty for any other text.
std::string GuidBytes(const std::string& text) {
    if (!IsGuidText(text)) return "";
    std::string plain;
    for (char c : text)
        if (c != '-') plain += c;
    std::string b;
    for (size_t i = 0; i < 32; i += 2) b += static_cast<char>(HexDigit(plain[i]) * 16 + HexDigit(plain[i + 1]));
    // The first three fields are little-endian in the bytes.
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    return b;
}

// UTF-8 to UTF-16LE code units, with the terminating NUL; nullopt for bytes that are no UTF-8.
std::optional<std::string> Utf16Z(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const int n = DecodeUtf8At(utf8, i, cp);
        if (n == 0 || cp == 0) return std::nullopt;
        i += static_cast<size_t>(n);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Put16(out, 0xD800 + (cp >> 10));
            Put16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            Put16(out, cp);
        }
    }
    Put16(out, 0);
    return out;
}

// UTF-16LE up to its NUL from `at`; the bytes read (NUL included) in `used`; nullopt without
// a NUL or with a lone surrogate.
std::optional<std::string> FromUtf16Z(const std::string& s, size_t at, size_t& used) {
    std::string out;
    for (size_t i = at; i + 1 < s.size(); i += 2) {
        uint32_t u = Get16(s, i);
        if (u == 0) {
            used = i + 2 - at;
            return out;
        }
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 3 >= s.size()) return std::nullopt;
            const uint32_t low = Get16(s, i + 2);
            if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u < 0xE000) {
            return std::nullopt;
        }
        AppendUtf8(out, u);
    }
    return std::nullopt;
}

char Fold(char c) {
    if (c == '/') return '\\';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string EncodeLoadOption(const EfiLoadOption& o) {
    const auto description = Utf16Z(o.description);
    const std::string guid = GuidBytes(o.partitionGuid);
    const auto path = Utf16Z(o.filePath);
    if (!description || guid.empty() || !path) return "";
    std::string dp;
    // Media device path, hard drive: partition number, start, size, signature, MBR type 2
    // (GPT), signature type 2 (GUID).
    dp += '\x04';
    dp += '\x01';
    Put16(dp, 42);
    Put32(dp, o.partitionNumber);
    Put64(dp, o.startLba);
    Put64(dp, o.sizeLba);
    dp += guid;
    dp += '\x02';
    dp += '\x02';
    // Media device path, file path.
    dp += '\x04';
    dp += '\x04';
    Put16(dp, static_cast<uint32_t>(4 + path->size()));
    dp += *path;
    // End of the whole device path.
    dp += '\x7f';
    dp += '\xff';
    Put16(dp, 4);
    std::string out;
    Put32(out, o.attributes);
    Put16(out, static_cast<uint32_t>(dp.size()));
    out += *description;
    out += dp;
    return out;
}

std::optional<EfiLoadOption> DecodeLoadOption(const std::string& s) {
    if (s.size() < 6) return std::nullopt;
    EfiLoadOption o;
    o.attributes = Get32(s, 0);
    const size_t listLength = Get16(s, 4);
    size_t used = 0;
    const auto description = FromUtf16Z(s, 6, used);
    if (!description) return std::nullopt;
    o.description = *description;
    const size_t start = 6 + used;
    if (start + listLength > s.size()) return std::nullopt;
    const std::string dp = s.substr(start, listLength);
    bool first = true;
    for (size_t at = 0;;) {
        if (at + 4 > dp.size()) return std::nullopt;
        const uint8_t type = static_cast<uint8_t>(dp[at]), sub = static_cast<uint8_t>(dp[at + 1]);
        const size_t length = Get16(dp, at + 2);
        if (length < 4 || at + length > dp.size()) return std::nullopt;
        if (type == 0x7f && sub == 0xff) break;
        // A hard-drive node has one size; a file path holds whole UTF-16 code units.
        if (type == 0x04 && sub == 0x01 && length != 42) return std::nullopt;
        if (type == 0x04 && sub == 0x04 && length % 2) return std::nullopt;
        if (type == 0x04 && sub == 0x01 && first && static_cast<uint8_t>(dp[at + 41]) == 2 &&
            static_cast<uint8_t>(dp[at + 40]) == 2) {
            o.hasHardDrive = true;
            o.partitionNumber = Get32(dp, at + 4);
            o.startLba = Get64(dp, at + 8);
            o.sizeLba = Get64(dp, at + 16);
            o.partitionGuid = GuidText(dp.substr(at + 24, 16));
        } else if (type == 0x04 && sub == 0x04 && o.filePath.empty()) {
            size_t n = 0;
            const std::string node = dp.substr(at + 4, length - 4);
            const auto path = FromUtf16Z(node + std::string(2, '\0'), 0, n);
            if (!path) return std::nullopt;
            o.filePath = *path;
        }
        first = false;
        at += length;
    }
    return o;
}

std::string BootVariableName(uint16_t number) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string name = "Boot";
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xF];
    return name;
}

std::optional<uint16_t> BootVariableNumber(const std::string& name) {
    if (name.size() != 8 || name.rfind("Boot", 0) != 0) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 4; i < 8; ++i) {
        const char c = name[i];
        const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return static_cast<uint16_t>(v);
}

std::string EncodeUint16List(const std::vector<uint16_t>& values) {
    std::string out;
    for (uint16_t v : values) Put16(out, v);
    return out;
}

std::optional<std::vector<uint16_t>> DecodeUint16List(const std::string& bytes) {
    if (bytes.size() % 2) return std::nullopt;
    std::vector<uint16_t> out;
    for (size_t i = 0; i < bytes.size(); i += 2) out.push_back(static_cast<uint16_t>(Get16(bytes, i)));
    return out;
}

bool SameEfiPath(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

}  // namespace qw::bootjob
