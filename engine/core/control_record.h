#pragma once
// The small record kept beside a partial file: what it is a part of (address, length,
// validator) and which byte ranges are still missing. Everything else below the length
// has arrived and was made durable before the record said so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qwdl {

struct ByteRange {
    int64_t from = 0;  // first byte
    int64_t to = 0;    // one past the last byte
    bool operator==(const ByteRange&) const = default;
};

struct ControlRecord {
    std::string url;
    int64_t length = 0;
    std::string validator;  // the server's ETag, or else its Last-Modified text
    std::vector<ByteRange> missing;
    bool operator==(const ControlRecord&) const = default;
};

std::string FormatControlRecord(const ControlRecord& record);
// nullopt for anything malformed or inconsistent (ranges outside the length, overlapping
// or out of order): such a record is never trusted.
std::optional<ControlRecord> ParseControlRecord(const std::string& text);

}  // namespace qwdl
