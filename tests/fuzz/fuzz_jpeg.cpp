// The catalogue pictures' JPEG decoder on bytes from the network: it never crashes, and a
// picture it gives has a size within the bound and exactly the pixels that size needs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/jpeg_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto picture = qw::DecodeJpeg(std::string(reinterpret_cast<const char*>(data), size));
    if (!picture) return 0;
    const bool sized = picture->width > 0 && picture->width <= qw::kMaxJpegSide && picture->height > 0 &&
                       picture->height <= qw::kMaxJpegSide;
    if (!sized || picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height * 3) {
        std::fprintf(stderr, "picture of %d x %d with %zu bytes\n", picture->width, picture->height,
                     picture->pixels.size());
        std::abort();
    }
    return 0;
}
