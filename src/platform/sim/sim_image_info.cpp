/*
 * Finds how many bytes an image file unpacks to. The first bytes decide the route: a simulator
 * snapshot is parsed whole and the files of its first partition are summed, while any other file
 * goes to the WIM reader, which fetches ranges through a callback.
 */
#include "platform/sim/sim_image_info.h"

#include <fstream>

#include "platform/sim/sim_image.h"
#include "platform/wim_expanded_size.h"

namespace qw::sim {

namespace fs = std::filesystem;

std::optional<uint64_t> SimImageInfo::ExpandedBytes(const std::string& imageFile) {
    const auto host = m_.HostPath(imageFile);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec)) return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    const RangeRead read = [&in](uint64_t offset, size_t length) -> std::optional<std::string> {
        // A short read leaves the fail bit set, which would make the next seek fail.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(length, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(length));
        // A range that runs past the end gives nullopt, not shortened data.
        if (static_cast<size_t>(in.gcount()) != length) return std::nullopt;
        return bytes;
    };
    const auto head = read(0, std::string(kImageMagic).size());
    if (head && *head == kImageMagic) {
        // The simulated imaging tool applies the snapshot's first partition.
        const auto image = ParseImage(ReadHostFile(*host));
        if (!image || image->partitions.empty()) return std::nullopt;
        uint64_t total = 0;
        for (const auto& e : image->partitions.front().entries)
            if (!e.folder) total += e.bytes.size();
        return total;
    }
    return WimImageTotalBytes(read);
}

}  // namespace qw::sim
