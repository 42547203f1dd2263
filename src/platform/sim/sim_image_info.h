#pragma once
// The simulated PC's image files: its own snapshots (sim_image.h), whose expanded size is
// the bytes of the first partition's files, and WIM files, read as on Windows.
#include "platform/api/image_info.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

class SimImageInfo : public ImageInfo {
public:
    explicit SimImageInfo(SimMachine& m) : m_(m) {}
    std::optional<uint64_t> ExpandedBytes(const std::string& imageFile) override;

private:
    SimMachine& m_;
};

}  // namespace qw::sim
