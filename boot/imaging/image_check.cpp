#include "image_check.h"

#include <algorithm>

namespace qw::imaging {

namespace {

uint32_t Le32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

std::optional<uint64_t> IntegrityCheckedEnd(const WimLayout& layout, std::string& why) {
    const uint64_t end = layout.blobTable.offset + layout.blobTable.size;
    if (end < kWimHeaderSize) {
        why = "its blob table ends before its header does";
        return std::nullopt;
    }
    return end;
}

std::optional<IntegrityTable> ParseIntegrityTable(const std::string& bytes, uint64_t checkedEnd, std::string& why) {
    why = "its integrity table is invalid";
    if (bytes.size() < 12) return std::nullopt;
    const uint64_t size = Le32(bytes, 0), count = Le32(bytes, 4), chunk = Le32(bytes, 8);
    const uint64_t checked = checkedEnd - kWimHeaderSize;
    // wimlib's read_integrity_table refuses exactly these.
    if (size != bytes.size() || size != count * 20 + 12 || chunk == 0 || count != (checked + chunk - 1) / chunk)
        return std::nullopt;
    IntegrityTable t;
    t.chunkSize = static_cast<uint32_t>(chunk);
    for (uint64_t i = 0; i < count; ++i) t.chunkSha1.push_back(bytes.substr(12 + i * 20, 20));
    why.clear();
    return t;
}

WholeImageCheck::WholeImageCheck(IntegrityTable table, uint64_t checkedEnd)
    : table_(std::move(table)), checkedEnd_(checkedEnd) {
    const uint64_t first = kWimHeaderSize + uint64_t{table_.chunkSize};
    chunkEnd_ = first < checkedEnd_ ? first : checkedEnd_;
}

void WholeImageCheck::EndChunk() {
    if (chunkHash_.Final() != table_.chunkSha1[chunk_] && failure_.empty()) {
        const uint64_t from = kWimHeaderSize + uint64_t{table_.chunkSize} * chunk_;
        failure_ = "its data are damaged: the integrity table's SHA-1 of bytes " + std::to_string(from) + " to " +
                   std::to_string(chunkEnd_ - 1) + " (chunk " + std::to_string(chunk_ + 1) + " of " +
                   std::to_string(table_.chunkSha1.size()) + ") differs";
    }
    ++chunk_;
    const uint64_t next = chunkEnd_ + table_.chunkSize;
    chunkEnd_ = next < checkedEnd_ ? next : checkedEnd_;
}

bool WholeImageCheck::Feed(const char* data, std::size_t size) {
    whole_.Update(data, size);
    while (size && failure_.empty()) {
        if (chunk_ >= table_.chunkSha1.size() || offset_ >= checkedEnd_) {
            offset_ += size;  // past the checked bytes: the SHA-256 alone
            return true;
        }
        if (offset_ < kWimHeaderSize) {  // the header: the seal covers it
            const uint64_t skip = std::min<uint64_t>(size, kWimHeaderSize - offset_);
            offset_ += skip;
            data += skip;
            size -= static_cast<std::size_t>(skip);
            continue;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(size, chunkEnd_ - offset_));
        chunkHash_.Update(data, take);
        offset_ += take;
        data += take;
        size -= take;
        if (offset_ == chunkEnd_) EndChunk();
    }
    offset_ += size;
    return failure_.empty();
}

bool WholeImageCheck::Finish() {
    sha256_ = ToHex(whole_.Final());
    if (failure_.empty() && (chunk_ != table_.chunkSha1.size() || offset_ < checkedEnd_))
        failure_ = "the file ends before the bytes its integrity table covers";
    return failure_.empty();
}

}  // namespace qw::imaging
