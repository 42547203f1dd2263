#pragma once
// The one read of an image file that proves it whole before a restore: the SHA-1 of every
// chunk the WIM's integrity table lists, compared as each chunk ends, and the SHA-256 of
// the whole file, the digest a job names its image by. wimlib would read the same bytes for
// its own integrity check; this does that check, so the digest costs no second read.
// Portable: works on bytes fed in file order.
//
// The integrity table as wimlib writes and reads it (wimlib's integrity.c): an uncompressed
// resource of 12 + 20 * N bytes, three little-endian 32-bit fields (the table's size in
// bytes, N, the chunk size) then N SHA-1 digests; chunk i covers the bytes from
// 208 + i * chunk size on, the last chunk what remains up to the end of the blob table, and
// N is the number of chunks those bytes fill.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "digest.h"
#include "image_seal.h"

namespace qw::imaging {

inline constexpr uint64_t kMaxIntegrityTableBytes = 64u << 20;

struct IntegrityTable {
    uint32_t chunkSize = 0;
    std::vector<std::string> chunkSha1;  // 20 bytes each
};

// The bytes the table covers: from the end of the header to the end of the blob table;
// nullopt with the reason when the blob table ends inside the header.
std::optional<uint64_t> IntegrityCheckedEnd(const WimLayout& layout, std::string& why);

// The table's resource bytes read as wimlib reads them; nullopt with the reason.
std::optional<IntegrityTable> ParseIntegrityTable(const std::string& bytes, uint64_t checkedEnd, std::string& why);

class WholeImageCheck {
public:
    // `checkedEnd`: the end of the blob table, as IntegrityCheckedEnd gives it.
    WholeImageCheck(IntegrityTable table, uint64_t checkedEnd);
    // The file's next bytes. False once a chunk's SHA-1 differs from the table's; Failure()
    // says which. Later bytes still enter the SHA-256.
    bool Feed(const char* data, std::size_t size);
    // After the last byte: true when every chunk was seen and matched.
    bool Finish();
    const std::string& Failure() const { return failure_; }
    uint64_t BytesFed() const { return offset_; }
    // The whole file's SHA-256 in lower-case hex; after Finish.
    const std::string& Sha256Hex() const { return sha256_; }

private:
    void EndChunk();
    IntegrityTable table_;
    uint64_t checkedEnd_;
    uint64_t offset_ = 0;    // bytes fed so far
    std::size_t chunk_ = 0;  // the chunk being hashed
    uint64_t chunkEnd_ = 0;  // where it ends in the file
    Sha1 chunkHash_;
    Sha256 whole_;
    std::string failure_;
    std::string sha256_;
};

}  // namespace qw::imaging
