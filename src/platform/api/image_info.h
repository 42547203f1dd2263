#pragma once
// What a disk-image file holds, as far as the staging must know before it stages a load.
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

class ImageInfo {
public:
    virtual ~ImageInfo() = default;
    // The bytes of all files of the image the job loads (its first), as the image itself
    // counts them: what the partition must hold once it is applied. nullopt when the file
    // cannot be read or is no image this PC's imaging tool takes.
    virtual std::optional<uint64_t> ExpandedBytes(const std::string& imageFile) = 0;
};

}  // namespace qw
