#pragma once
// The WIM image files the next start's imaging tool applies, read on Windows.
#include "platform/api/image_info.h"

namespace qw::win32 {

class Win32ImageInfo : public ImageInfo {
public:
    std::optional<uint64_t> ExpandedBytes(const std::string& imageFile) override;
};

}  // namespace qw::win32
