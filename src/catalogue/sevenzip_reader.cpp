/*
 * Unpacks a 7z archive held in a string into a list of entries, all or nothing, and computes
 * SHA-256 digests. The decoder pulls its input through a read and a seek callback over that
 * string, with a look-ahead buffer in between. Each entry's name is converted to UTF-8 and checked
 * before its data is decoded, and one refused path or failed extraction discards the whole result.
 * The two hash functions differ only in how they feed the state.
 */
#include "catalogue/sevenzip_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "Sha256.h"
}

namespace qw {
namespace {

// An ISeekInStream over bytes in memory.
struct MemoryStream {
    // Has to stay the first member: the callbacks receive a pointer to it and cast that back to
    // the MemoryStream.
    ISeekInStream vt;
    const std::string* data;
    size_t pos;
};

SRes MemoryRead(ISeekInStreamPtr p, void* buf, size_t* size) {
    auto* s = reinterpret_cast<MemoryStream*>(const_cast<ISeekInStream*>(p));
    // Neither callback lets pos pass the end, so the subtraction cannot wrap. Near the end the
    // read is short; at the end it gives 0 bytes with SZ_OK, which is how the stream reports its
    // end.
    const size_t n = std::min(*size, s->data->size() - s->pos);
    std::memcpy(buf, s->data->data() + s->pos, n);
    s->pos += n;
    *size = n;
    return SZ_OK;
}

SRes MemorySeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
    auto* s = reinterpret_cast<MemoryStream*>(const_cast<ISeekInStream*>(p));
    const Int64 base = origin == SZ_SEEK_SET   ? 0
                       : origin == SZ_SEEK_CUR ? static_cast<Int64>(s->pos)
                                               : static_cast<Int64>(s->data->size());
    const Int64 target = base + *pos;
    // The end itself is a valid position; a refused seek leaves pos as it was.
    if (target < 0 || target > static_cast<Int64>(s->data->size())) return SZ_ERROR_READ;
    s->pos = static_cast<size_t>(target);
    *pos = target;
    return SZ_OK;
}

const ISzAlloc kAlloc = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

std::string Utf16ToUtf8(const std::u16string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A high and a low surrogate join into one code point, and ++i steps over the second unit:
        // D83D DE00 gives 1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

bool IsSafeArchivePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A doubled or trailing separator leaves an empty part, so "a//b" and "a/" are refused
        // too.
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::optional<std::vector<ArchiveEntry>> ReadSevenZip(const std::string& archive) {
    // The decoder checks CRCs with this table, so it is built before the first open, and only once
    // per process.
    static const bool tables = (CrcGenerateTable(), true);
    (void)tables;
    MemoryStream memory{{MemoryRead, MemorySeek}, &archive, 0};
    CLookToRead2 look;
    LookToRead2_CreateVTable(&look, False);
    std::vector<Byte> lookBuffer(1 << 16);
    look.buf = lookBuffer.data();
    look.bufSize = lookBuffer.size();
    look.realStream = &memory.vt;
    LookToRead2_INIT(&look);

    CSzArEx db;
    SzArEx_Init(&db);
    std::optional<std::vector<ArchiveEntry>> result;
    if (SzArEx_Open(&db, &look.vt, &kAlloc, &kAllocTemp) == SZ_OK) {
        std::vector<ArchiveEntry> entries;
        // These three carry the last decoded block from one extraction to the next, so
        // neighbouring files in a solid block need only one decode; 0xFFFFFFFF means no block yet.
        UInt32 blockIndex = 0xFFFFFFFF;
        Byte* out = nullptr;
        size_t outSize = 0;
        bool ok = true;
        for (UInt32 i = 0; ok && i < db.NumFiles; ++i) {
            // With no buffer the call only returns the length, which counts the closing zero
            // dropped below.
            const size_t units = SzArEx_GetFileNameUtf16(&db, i, nullptr);
            std::vector<UInt16> name(units);
            SzArEx_GetFileNameUtf16(&db, i, name.data());
            ArchiveEntry e;
            std::u16string wide(name.begin(), name.end());
            if (!wide.empty() && wide.back() == 0) wide.pop_back();
            e.path = Utf16ToUtf8(wide);
            for (auto& c : e.path)
                if (c == '/') c = '\\';
            e.isFolder = SzArEx_IsDir(&db, i);
            // Folders are checked as well. Leaving by break rather than return lets the buffer and
            // the database be freed below.
            if (!IsSafeArchivePath(e.path)) {
                ok = false;
                break;
            }
            if (!e.isFolder) {
                size_t offset = 0, processed = 0;
                if (SzArEx_Extract(&db, &look.vt, i, &blockIndex, &out, &outSize, &offset, &processed, &kAlloc,
                                   &kAllocTemp) != SZ_OK) {
                    ok = false;
                    break;
                }
                // The buffer holds the whole decoded block; offset and processed mark this file's
                // part of it.
                e.bytes.assign(reinterpret_cast<const char*>(out) + offset, processed);
            }
            entries.push_back(std::move(e));
        }
        ISzAlloc_Free(&kAlloc, out);
        if (ok) result = std::move(entries);
    }
    SzArEx_Free(&db, &kAlloc);
    return result;
}

namespace {

std::string DigestHex(CSha256& sha) {
    Byte digest[32];
    Sha256_Final(&sha, digest);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (Byte b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
    CSha256 sha;
    Sha256_Init(&sha);
    Sha256_Update(&sha, reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    return DigestHex(sha);
}

std::optional<std::string> FileSha256Hex(FileOps& files, const std::string& path, const std::function<void()>& step) {
    CSha256 sha;
    Sha256_Init(&sha);
    const bool read = files.ReadFileChunks(path, [&](const std::string& piece) {
        Sha256_Update(&sha, reinterpret_cast<const Byte*>(piece.data()), piece.size());
        if (step) step();
    });
    // A read that fails partway has already fed the state, so no digest is made from it.
    if (!read) return std::nullopt;
    return DigestHex(sha);
}

}  // namespace qw
