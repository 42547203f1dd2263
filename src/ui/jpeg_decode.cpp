#include "ui/jpeg_decode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t without including them
#include <memory>
#include <new>

#include "jerror.h"
#include "jpeglib.h"

namespace qw {
namespace {

// A real progressive picture has about ten scans; each scan runs over the whole picture,
// so a crafted one with thousands of tiny scans would take minutes.
constexpr int kMaxJpegScans = 100;
// libjpeg's own allocations (a progressive picture keeps all its coefficients: 2 bytes per
// sample, 128 MB for a CMYK picture of the largest size). Beyond it libjpeg gives up.
constexpr long kMaxJpegMemory = 192L << 20;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to RunDecoder's setjmp. Only libjpeg's C frames lie between the two.
struct Errors {
    jpeg_error_mgr base;  // first, so libjpeg's jpeg_error_mgr* is also an Errors*
    std::jmp_buf jump;
    bool ran_out;  // the data ended early; libjpeg then goes on with made-up data
};

[[noreturn]] void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }

void EmitMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<Errors*>(info->err)->ran_out = true;
}

void OutputMessage(j_common_ptr) {}  // nothing fetched from a server is printed

void LimitScans(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) info->err->error_exit(info);
}

// Everything libjpeg touches lives here, outside RunDecoder's frame, so what it changed
// before a jump is still there after it.
struct Decoding {
    jpeg_decompress_struct info;
    Errors errors;
    jpeg_progress_mgr progress;
    RgbPicture picture;
    std::vector<JSAMPLE> cmyk_row;
};

// Adobe's programs write CMYK inverted (255 is no ink); libjpeg passes the samples on as
// stored, and YCCK comes out the same after libjpeg's conversion.
void CmykRowToBgr(const JSAMPLE* cmyk, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
    }
}

// Runs libjpeg over the bytes into d.picture; false when it gave up or the data ran out.
// This frame holds nothing with a destructor that a jump could skip, and no local set
// after the setjmp is read after a jump.
bool RunDecoder(Decoding& d, const std::string& bytes, int cellWidth, int cellHeight) {
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = ErrorExit;
    d.errors.base.emit_message = EmitMessage;
    d.errors.base.output_message = OutputMessage;
    d.errors.ran_out = false;
    if (setjmp(d.errors.jump) != 0) return false;
    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = kMaxJpegMemory;
    d.progress.progress_monitor = LimitScans;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    constexpr auto kMaxSide = static_cast<JDIMENSION>(kMaxJpegSide);
    if (d.info.image_width > kMaxSide || d.info.image_height > kMaxSide) return false;
    bool cmyk = false;
    switch (d.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            d.info.out_color_space = JCS_EXT_BGR;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            d.info.out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
            return false;
    }
    for (const unsigned denom : {8u, 4u, 2u}) {
        const auto scaled = [denom](JDIMENSION side) { return static_cast<long>((side + denom - 1) / denom); };
        if (cellWidth > 0 && cellHeight > 0 && scaled(d.info.image_width) >= cellWidth &&
            scaled(d.info.image_height) >= cellHeight) {
            d.info.scale_num = 1;
            d.info.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&d.info);
    if (d.errors.ran_out) return false;
    const int width = static_cast<int>(d.info.output_width);
    const int height = static_cast<int>(d.info.output_height);
    const size_t stride = static_cast<size_t>(width) * 3;
    d.picture.pixels.resize(stride * static_cast<size_t>(height));
    if (cmyk) d.cmyk_row.resize(static_cast<size_t>(width) * 4);
    while (d.info.output_scanline < d.info.output_height) {
        uint8_t* out = d.picture.pixels.data() + stride * d.info.output_scanline;
        JSAMPROW row = cmyk ? d.cmyk_row.data() : out;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1 || d.errors.ran_out) return false;
        if (cmyk) CmykRowToBgr(d.cmyk_row.data(), out, width);
    }
    jpeg_finish_decompress(&d.info);
    if (d.errors.ran_out) return false;
    d.picture.width = width;
    d.picture.height = height;
    return true;
}

}  // namespace

std::optional<RgbPicture> DecodeJpeg(const std::string& bytes, int cellWidth, int cellHeight) {
    // Every JPEG starts with the start-of-image marker; anything else is not looked at.
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8)
        return std::nullopt;
    bool decoded = false;
    std::unique_ptr<Decoding> d;
    try {
        d = std::make_unique<Decoding>();
        decoded = RunDecoder(*d, bytes, cellWidth, cellHeight);
    } catch (const std::bad_alloc&) {
        decoded = false;
    }
    if (!d) return std::nullopt;
    jpeg_destroy_decompress(&d->info);  // also after a jump; frees libjpeg's memory
    if (!decoded) return std::nullopt;
    return std::move(d->picture);
}

}  // namespace qw
