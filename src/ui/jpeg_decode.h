// The catalogue rows' pictures: JPEG bytes from the network decoded to 24-bit pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

// Neither side of a picture may exceed this; larger ones are refused from their header,
// before any pixel memory is taken (a row shows its picture at 81 x 57).
inline constexpr int kMaxJpegSide = 4096;

// Top-down rows, 3 bytes per pixel in B,G,R order, rows not padded.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// The picture, or nullopt for anything that is not a decodable JPEG: not a JPEG, a side
// over kMaxJpegSide, data that ends before the picture does (no partial pictures), an
// unknown colour space, more than a sane number of progressive scans. Grayscale, colour
// and CMYK/YCCK pictures (Adobe's inverted convention), baseline or progressive, decode.
// Never throws, never prints. With a cell size, a larger picture is decoded at 1/2, 1/4 or 1/8
// of its size (libjpeg's scaling while decoding), the smallest of these that still covers
// the cell: a row keeps a few kilobytes of pixels, not a photograph's megabytes.
std::optional<RgbPicture> DecodeJpeg(const std::string& bytes, int cellWidth = 0, int cellHeight = 0);

}  // namespace qw
