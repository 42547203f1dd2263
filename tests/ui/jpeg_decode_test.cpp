// The catalogue pictures' JPEG decoder, on pictures made here with libjpeg's own encoder:
// known pixels come back within a small tolerance in B,G,R order for every colour space
// and coding the decoder takes, and everything else (not a JPEG, cut short, too large,
// too many scans) gives no picture. The same tests run under Wine (qw_jpeg_win.exe).
#include "ui/jpeg_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>  // before jpeglib.h
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jpeglib.h"

namespace qw {
namespace {

using Bgr = std::array<int, 3>;

// A test picture: 16 x 16 tiles cycling through four uniform quadrant values, so that
// every 8 x 8 block is uniform and the decoder's colours can be checked tightly.
struct Tiles {
    J_COLOR_SPACE space;  // what the encoder is given: JCS_RGB, JCS_GRAYSCALE, JCS_CMYK, JCS_UNKNOWN
    int components;
    // One row per quadrant, in the encoder's component order. Pictures with fewer than four
    // components leave the rest of each row at zero, and Encode does not read it.
    std::array<std::array<uint8_t, 4>, 4> samples;
    std::array<Bgr, 4> expected;  // what the decoder must give for each quadrant
};

// The expected rows are the samples reversed: red 200, 30, 30 must come back as 30, 30, 200.
const Tiles kColour{JCS_RGB,
                    3,
                    {{{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}}},
                    {{{30, 30, 200}, {30, 200, 30}, {200, 30, 30}, {240, 240, 240}}}};
const Tiles kGray{
    JCS_GRAYSCALE, 1, {{{20}, {90}, {160}, {235}}}, {{{20, 20, 20}, {90, 90, 90}, {160, 160, 160}, {235, 235, 235}}}};
// Inverted as Adobe's programs store CMYK: 255 is no ink, so red = C * K / 255.
const Tiles kCmyk{JCS_CMYK,
                  4,
                  {{{200, 30, 30, 255}, {255, 255, 255, 128}, {30, 30, 200, 255}, {255, 200, 100, 255}}},
                  {{{30, 30, 200}, {128, 128, 128}, {200, 30, 30}, {100, 200, 255}}}};
// Used only for a refusal, so it has no expected colours.
const Tiles kTwoComponents{JCS_UNKNOWN, 2, {{{10, 20}, {30, 40}, {50, 60}, {70, 80}}}, {}};

// Numbers the tiles 0 and 1 in the upper row, 2 and 3 in the lower, and repeats every 32 pixels:
// 20,5 is in quadrant 1, while 40,5 is in quadrant 0 again.
int Quadrant(int x, int y) { return (y / 16 % 2) * 2 + x / 16 % 2; }

struct Options {
    // Lets the file's colour space differ from the input's, for example CMYK samples stored as
    // YCCK.
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // the file's colour space; unknown: the encoder's choice
    bool progressive = false;
    bool full_chroma = false;    // 4:4:4 instead of 4:2:0
    bool scan_per_band = false;  // a DC scan, then one scan per component and coefficient
};

// libjpeg requires that error_exit does not return. Aborting is enough here, since no test can say
// anything about the decoder without a valid picture.
[[noreturn]] void EncoderFailed(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    std::fprintf(stderr, "the test's encoder failed: %s\n", text);
    std::abort();
}

// Follows libjpeg's order of calls: input format, defaults, colour space, then the finer settings.
// Setting the colour space resets the sampling factors, and the progressive script depends on it,
// so both have to come later. The result is the complete file as bytes.
std::string Encode(const Tiles& t, int width, int height, const Options& o = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // an error.
    c.err = jpeg_std_error(&errors);
    errors.error_exit = EncoderFailed;
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows. The pointer and size are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = t.components;
    c.in_color_space = t.space;
    jpeg_set_defaults(&c);
    if (o.stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, o.stored);
    // High quality keeps quantisation losses small enough for the tight tolerance of the pixel
    // test. TRUE limits the table entries to what baseline files allow.
    jpeg_set_quality(&c, 95, TRUE);
    // Equal factors for every component mean no chroma subsampling; by default the luma factors
    // are 2 x 2.
    if (o.full_chroma)
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (o.progressive) jpeg_simple_progression(&c);
    // The first scan holds the DC coefficient of all components together. Progressive JPEG permits
    // that for DC, but an AC scan may carry only one component, hence the separate entries below.
    std::vector<jpeg_scan_info> scans(1, jpeg_scan_info{c.num_components, {0, 1, 2, 3}, 0, 0, 0, 0});
    // One DC scan plus 63 bands for each component: 1 + 63 = 64 scans for grayscale and 1 + 3 * 63
    // = 190 for colour.
    if (o.scan_per_band) {
        for (int comp = 0; comp < c.num_components; ++comp)
            for (int band = 1; band < 64; ++band) scans.push_back(jpeg_scan_info{1, {comp}, band, band, 0, 0});
        // Taken only after the last push_back, which could move the storage. libjpeg keeps the
        // pointer, so scans must live until the compression is finished.
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width * t.components));
    // jpeg_write_scanlines advances next_scanline, which serves as both the loop counter and the y
    // of the row being filled.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < t.components; ++k)
                row[x * t.components + k] = t.samples[Quadrant(x, static_cast<int>(c.next_scanline))][k];
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    // Copied before the free below, because the caller owns the memory that jpeg_mem_dest
    // allocated, and jpeg_destroy_compress does not release it.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// Rewrites the frame header's declared height and width.
std::string Declare(std::string jpeg, int width, int height) {
    // Skips the two bytes of the start marker; from there the header is a chain of segments, each
    // beginning with 0xFF and a marker byte.
    size_t at = 2;
    while (at + 9 < jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
        // These three markers are the baseline, extended sequential and progressive frame headers,
        // which cover both kinds of file passed in here.
        if (marker >= 0xC0 && marker <= 0xC2) {
            // After the marker come two length bytes and one precision byte, so the height is at
            // offset 5 and the width at 7, high byte first: 60000 is stored as 0xEA 0x60. The
            // compressed data is left as it was.
            jpeg[at + 5] = static_cast<char>(height >> 8), jpeg[at + 6] = static_cast<char>(height);
            jpeg[at + 7] = static_cast<char>(width >> 8), jpeg[at + 8] = static_cast<char>(width);
            return jpeg;
        }
        // The stored length counts its own two bytes but not the marker's, hence the extra 2. The
        // casts keep bytes above 0x7F from becoming negative where char is signed.
        at += 2 + (static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Where the start-of-scan segment begins: what is before it is the header alone.
size_t FirstScan(const std::string& jpeg) { return jpeg.find("\xFF\xDA"); }

struct DecodeCase {
    const char* name;
    // A reference, so the picture must outlive the case; the ones used are constants at namespace
    // scope.
    const Tiles& tiles;
    int width;
    int height;
    Options options;
    std::string after = {};  // bytes appended after the end marker
};

TEST(JpegDecode, GivesTheEncodedPixelsInBgrOrder) {
    // Apart from colour spaces and codings, the cases cover sizes that do not fill a whole block,
    // both side limits, and trailing bytes, which must not make a good picture fail.
    const DecodeCase cases[] = {
        {"baseline colour, 4:2:0", kColour, 32, 32, {}},
        {"baseline colour, 4:4:4", kColour, 32, 32, {.full_chroma = true}},
        {"colour stored as RGB", kColour, 32, 32, {.stored = JCS_RGB}},
        {"progressive colour", kColour, 32, 32, {.progressive = true}},
        {"grayscale", kGray, 32, 32, {}},
        {"progressive grayscale", kGray, 32, 32, {.progressive = true}},
        {"64 scans: grayscale, one per coefficient", kGray, 32, 32, {.scan_per_band = true}},
        {"CMYK, inverted as Adobe stores it", kCmyk, 32, 32, {}},
        {"YCCK", kCmyk, 32, 32, {.stored = JCS_YCCK}},
        {"progressive YCCK", kCmyk, 32, 32, {.stored = JCS_YCCK, .progressive = true}},
        {"one pixel", kColour, 1, 1, {}},
        {"odd size 17 x 9", kColour, 17, 9, {}},
        {"the widest accepted", kColour, kMaxJpegSide, 8, {}},
        {"the tallest accepted", kGray, 8, kMaxJpegSide, {}},
        {"bytes after the end marker", kColour, 32, 32, {}, std::string(100, '\x5A')},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = DecodeJpeg(Encode(c.tiles, c.width, c.height, c.options) + c.after);
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->width, c.width);
        ASSERT_EQ(picture->height, c.height);
        // Rows are packed without padding: 17 x 9 gives exactly 459 bytes, where rows aligned to
        // four bytes would give 468.
        ASSERT_EQ(picture->pixels.size(), static_cast<size_t>(c.width) * c.height * 3);
        // The count guards against a check that skips every pixel and passes on nothing; the
        // one-pixel picture still has its pixel 0,0 checked.
        int checked = 0, worst = 0;
        // In the first tile columns 0 to 12 are compared, in later tiles only 3 to 12, and rows
        // likewise. The picture's own left and top edges have no neighbour to blend with, so they
        // stay in.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Pixels next to a quadrant edge blend with their neighbours (chroma upsampling).
                if ((x % 16 < 3 && x >= 16) || x % 16 > 12 || (y % 16 < 3 && y >= 16) || y % 16 > 12) continue;
                const uint8_t* p = &picture->pixels[(static_cast<size_t>(y) * c.width + x) * 3];
                const Bgr& want = c.tiles.expected[Quadrant(x, y)];
                // Keeps one maximum over all channels, so a wrong picture gives a single failure
                // and not one for each pixel.
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(p[k] - want[k]));
                ++checked;
            }
        EXPECT_GT(checked, 0);
        EXPECT_LE(worst, 4) << "largest difference from the encoded value";
    }
}

TEST(JpegDecode, ALargePictureIsDecodedAtTheSmallestScaleThatCoversItsCell) {
    const struct {
        const char* name;
        int width, height, cellWidth, cellHeight;
        int wantWidth, wantHeight;
    } cases[] = {
        {"a photograph for an 81 x 57 cell: 1/8", 2048, 1536, 81, 57, 256, 192},
        {"just covers at 1/4, not at 1/8", 640, 456, 81, 57, 160, 114},
        {"rounds up as libjpeg does", 650, 457, 81, 57, 82, 58},
        {"smaller than the cell: whole", 64, 40, 81, 57, 64, 40},
        {"no cell given: whole", 640, 456, 0, 0, 640, 456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = DecodeJpeg(Encode(kColour, c.width, c.height, {}), c.cellWidth, c.cellHeight);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, c.wantWidth);
        EXPECT_EQ(picture->height, c.wantHeight);
        EXPECT_EQ(picture->pixels.size(), static_cast<size_t>(c.wantWidth) * c.wantHeight * 3);
    }
}

struct RefusalCase {
    const char* name;
    // A function and not a string, so a case's bytes are made only when its turn comes, under its
    // own trace name.
    std::function<std::string()> bytes;
};

TEST(JpegDecode, GivesNoPictureForWhatIsNotADecodableJpeg) {
    const std::string baseline = Encode(kColour, 64, 64);
    const std::string progressive = Encode(kColour, 64, 64, {.progressive = true});
    // Several cases sit just past something accepted above: kMaxJpegSide + 1 against kMaxJpegSide,
    // and 190 scans against 64. Cutting two bytes removes just the end marker, so even a picture
    // with its scan data complete is refused. The PNG text is given its length because it contains
    // zero bytes.
    const RefusalCase cases[] = {
        {"empty", [] { return std::string(); }},
        {"an error page", [] { return std::string("<html><body>404 Not Found</body></html>"); }},
        {"a PNG", [] { return std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16); }},
        {"the start marker alone", [] { return std::string("\xFF\xD8"); }},
        {"start and end markers only", [] { return std::string("\xFF\xD8\xFF\xD9"); }},
        {"start marker and noise", [] { return std::string("\xFF\xD8") + std::string(500, '\x37'); }},
        {"the header alone", [&] { return baseline.substr(0, FirstScan(baseline)); }},
        {"baseline cut in half", [&] { return baseline.substr(0, baseline.size() / 2); }},
        {"baseline without its end marker", [&] { return baseline.substr(0, baseline.size() - 2); }},
        {"progressive cut in half", [&] { return progressive.substr(0, progressive.size() / 2); }},
        {"progressive without its end marker", [&] { return progressive.substr(0, progressive.size() - 2); }},
        {"declares 60000 x 60000", [&] { return Declare(baseline, 60000, 60000); }},
        {"declares 65535 x 65535, progressive", [&] { return Declare(progressive, 65535, 65535); }},
        {"declares a height of zero", [&] { return Declare(baseline, 64, 0); }},
        {"one pixel too wide", [] { return Encode(kGray, kMaxJpegSide + 1, 8); }},
        {"one pixel too tall", [] { return Encode(kGray, 8, kMaxJpegSide + 1); }},
        {"190 scans", [] { return Encode(kColour, 16, 16, {.scan_per_band = true}); }},
        {"two components of no known colour space", [] { return Encode(kTwoComponents, 16, 16); }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeJpeg(c.bytes()).has_value());
    }
}

TEST(JpegDecode, TheSameBytesDecodeTheSameAfterARefusal) {
    // libjpeg's state is per call: a failed decode leaves nothing behind for the next one.
    const std::string good = Encode(kColour, 32, 32);
    const auto first = DecodeJpeg(good);
    ASSERT_TRUE(first.has_value());
    // A third of the file ends too early for a picture, so this call leaves through the decoder's
    // failure path between two good ones.
    EXPECT_FALSE(DecodeJpeg(good.substr(0, good.size() / 3)).has_value());
    const auto second = DecodeJpeg(good);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->pixels, second->pixels);
}

#ifdef QW_SOURCE_DIR
// Pictures of another encoder (ImageMagick, the fuzz corpus's commands in
// tests/fuzz/README.md) decode to what ImageMagick itself reads from them: the same
// pixels, and for CMYK the same ink convention.
TEST(JpegDecode, AnotherEncodersPicturesGiveWhatItReads) {
    struct Case {
        const char* file;
        // Three bytes for each pixel in B,G,R order, like the decoder's output.
        std::array<Bgr, 3> pixels;  // at (0,0), (7,7) and (15,15)
    };
    const Case cases[] = {
        {"baseline.jpg", {{{11, 0, 246}, {122, 1, 135}, {245, 0, 5}}}},
        {"progressive.jpg", {{{11, 0, 246}, {122, 1, 135}, {245, 0, 5}}}},
        {"cmyk.jpg", {{{3, 1, 251}, {116, 3, 129}, {248, 0, 3}}}},
        {"gray.jpg", {{{255, 255, 255}, {137, 137, 137}, {0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Binary mode matters on Windows, where text mode would alter line-end bytes inside the
        // picture. A file that cannot be opened gives an empty string, which the decoder refuses,
        // so the test fails and does not pass silently.
        std::ifstream in(std::string(QW_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_jpeg/" + c.file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const auto picture = DecodeJpeg(bytes.str());
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->width, 16);
        ASSERT_EQ(picture->height, 16);
        // Pixel numbers as y * 16 + x, that is 0, 119 and 255. The loop multiplies them by 3 to
        // get byte offsets, so the last pixel starts at 765 of 768.
        const int at[] = {0, 7 * 16 + 7, 15 * 16 + 15};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(picture->pixels[at[i] * 3 + k], c.pixels[i][k], 2) << "pixel " << at[i] << " byte " << k;
    }
}
#endif

}  // namespace
}  // namespace qw
