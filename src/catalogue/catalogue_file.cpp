#include "catalogue/catalogue_file.h"

#include <cctype>

#include "deploy/staging.h"
#include "util/text.h"

namespace qw {
namespace {

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Lower-cases A to Z, leaving both bytes of a double-byte character alone.
std::string LowerAscii936(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (IsLeadByte(c) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
    }
    return out;
}

bool IsHash(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A field meant as a hash but mistyped: only hex digits, at least as long as the shortest
// common digest (MD5's 32), yet not the 64 of a SHA-256.
bool LooksLikeHash(const std::string& s) {
    if (s.size() < 32) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string FieldOrEmpty(const std::vector<std::string>& fields, size_t i) {
    return i < fields.size() ? fields[i] : std::string();
}

}  // namespace

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\r' || line[i] == '\n')) ++i;
        if (i >= n) break;
        const size_t start = i;
        char quote = 0;
        while (i < n) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (IsLeadByte(c) && i + 1 < n) {
                i += 2;
                continue;
            }
            if (quote) {
                if (c == static_cast<unsigned char>(quote)) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = static_cast<char>(c);
            } else if (c == '|') {
                break;
            }
            ++i;
        }
        if (i > start) fields.push_back(line.substr(start, i - start));
        if (i < n) ++i;  // the "|"
    }
    return fields;
}

std::vector<std::string> SplitCatalogueLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

CatalogueEntry EntryFromFields(const std::vector<std::string>& given, int number) {
    constexpr size_t kHashField = 9;
    CatalogueEntry e;
    std::vector<std::string> fields = given;
    // A line whose empty fields were dropped moves its hash up: a last field of 64 hex digits
    // is the hash wherever it landed, and is no other field.
    if (fields.size() > 1 && fields.size() <= kHashField + 1 && IsHash(fields.back())) {
        e.Sha256 = ToLowerAscii(fields.back());
        fields.pop_back();
    } else if (fields.size() > 1 && fields.size() <= kHashField + 1 && LooksLikeHash(fields.back())) {
        e.Sha256Malformed = true;  // a mistyped hash, wherever it landed, is no other field either
        fields.pop_back();
    } else {
        const std::string hash = FieldOrEmpty(fields, kHashField);
        if (IsHash(hash)) e.Sha256 = ToLowerAscii(hash);
        else if (!hash.empty()) e.Sha256Malformed = true;
    }
    e.Number = number;
    e.Name = FieldOrEmpty(fields, 0);
    e.PictureUrl = LowerAscii936(FieldOrEmpty(fields, 1));
    e.DownloadUrl = LowerAscii936(FieldOrEmpty(fields, 2));
    if (e.DownloadUrl.empty()) e.DownloadUrl = "no";
    e.RightTopText = FieldOrEmpty(fields, 3);
    e.Extra = FieldOrEmpty(fields, 4);
    e.Arch = FieldOrEmpty(fields, 5);
    e.FileName = FieldOrEmpty(fields, 6);
    e.Description = FieldOrEmpty(fields, 7);
    e.RightBottomText = FieldOrEmpty(fields, 8);
    return e;
}

std::optional<std::vector<CatalogueEntry>> ParseCatalogue(const std::string& text) {
    const std::vector<std::string> lines = SplitCatalogueLines(text);
    if (lines.empty()) return std::nullopt;
    std::vector<CatalogueEntry> entries;
    for (size_t p = 1; p <= lines.size(); ++p) {
        const std::string& line = lines[p - 1];
        if (line.empty()) continue;
        entries.push_back(EntryFromFields(SplitFields(line), 200 + static_cast<int>(p)));
    }
    return entries;
}

bool IsDownloadable(const CatalogueEntry& entry) { return !EqualsIgnoreAsciiCase(entry.DownloadUrl, "no"); }

bool IsWebAddress(const std::string& url) {
    const std::string lower = ToLowerAscii(url.substr(0, 8));
    return (lower.rfind("http://", 0) == 0 && url.size() > 7) || (lower.rfind("https://", 0) == 0 && url.size() > 8);
}

EntryRefusal CheckEntry(TextCodec& codec, const CatalogueEntry& entry) {
    if (!IsDownloadable(entry)) return EntryRefusal::NotDownloadable;
    if (!IsWebAddress(entry.DownloadUrl)) return EntryRefusal::BadAddress;
    const std::string& name = entry.FileName;
    if (name.empty() || name.find('\\') != std::string::npos || name.find('/') != std::string::npos)
        return EntryRefusal::BadFileName;
    // A plain name is a stageable path of one part under any drive root.
    if (!IsStageableImagePath(codec, "C:\\" + name)) return EntryRefusal::BadFileName;
    if (entry.Sha256Malformed) return EntryRefusal::BadHash;
    if (entry.HashRequired && entry.Sha256.empty()) return EntryRefusal::MissingHash;
    return EntryRefusal::None;
}

const char* RefusalText(EntryRefusal refusal) {
    switch (refusal) {
        case EntryRefusal::NotDownloadable:
            return "提示：此系统暂时不能下载，请选择别的系统！";
        case EntryRefusal::BadAddress:
            return "错误：此系统的下载地址无效，请选择别的系统！";
        case EntryRefusal::BadFileName:
            return "错误：此系统的文件名无效，请选择别的系统！";
        case EntryRefusal::BadHash:
            return "错误：此系统的校验值（SHA-256）格式无效，无法核对下载的文件，请选择别的系统！";
        case EntryRefusal::MissingHash:
            return "错误：此系统没有校验值（SHA-256），无法核对下载的文件，请选择别的系统！";
        case EntryRefusal::None:
            break;
    }
    return "";
}

CatalogueEntry EntryToUtf8(TextCodec& codec, const CatalogueEntry& entry) {
    const auto convert = [&codec](const std::string& s) {
        if (auto utf8 = codec.Cp936ToUtf8(s)) return *utf8;
        std::string out;
        for (char c : s) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return out;
    };
    CatalogueEntry e = entry;
    for (std::string* s : {&e.Name, &e.PictureUrl, &e.DownloadUrl, &e.RightTopText, &e.Extra, &e.Arch, &e.FileName,
                           &e.Description, &e.RightBottomText})
        *s = convert(*s);
    return e;
}

}  // namespace qw
