// The skin carries a picture for every picture control, of the control's size, and the
// resource script embeds each under the name the controls use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ui_fixture.h"
#include "util/text.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
const fs::path kSkin = fs::path(QW_SOURCE_DIR) / "resources" / "skin";

struct PngHeader {
    int width = 0;
    int height = 0;
    int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGB and alpha
};

// Width, height and colour type from a PNG file's header chunk; nullopt if it is none.
std::optional<PngHeader> ReadPngHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[26] = {};
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || !std::equal(kSignature, kSignature + 8, h) ||
        std::string(reinterpret_cast<char*>(h + 12), 4) != "IHDR")
        return std::nullopt;
    const auto u32 = [&h](int at) {
        return uint32_t{h[at]} << 24 | uint32_t{h[at + 1]} << 16 | uint32_t{h[at + 2]} << 8 | uint32_t{h[at + 3]};
    };
    return PngHeader{static_cast<int>(u32(16)), static_cast<int>(u32(20)), h[25]};
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Skin, EveryPictureControlHasAPictureOfItsSizeEmbeddedUnderItsName) {
    UiMachine pc;
    const std::string script = ReadText(kSkin / "skin.rc");
    std::set<std::string> used;
    for (const ui::Form* form : {static_cast<const ui::Form*>(&pc.main), static_cast<const ui::Form*>(&pc.share),
                                 static_cast<const ui::Form*>(&pc.confirm)})
        for (const ui::Control& c : form->controls()) {
            if (c.kind != ui::ControlKind::Image || c.picture.empty()) continue;
            SCOPED_TRACE(form->name() + "." + c.name + " " + c.picture);
            used.insert(c.picture);
            const fs::path file = kSkin / (ToLowerAscii(c.picture) + ".png");
            const auto header = ReadPngHeader(file);
            ASSERT_TRUE(header.has_value()) << file;
            EXPECT_EQ(header->width, c.bounds.width);
            EXPECT_EQ(header->height, c.bounds.height);
            EXPECT_TRUE(header->colourType == 0 || header->colourType == 2 || header->colourType == 3)
                << "opaque pictures draw the same on every display, colour type " << header->colourType;
            const std::regex entry("(^|\\n)" + c.picture + " PNG \"skin/" + ToLowerAscii(c.picture) + "\\.png\"");
            EXPECT_TRUE(std::regex_search(script, entry)) << "skin.rc does not embed it";
        }
    // And the program carries no picture that no control shows.
    std::set<std::string> embedded;
    const std::regex bitmap("(^|\\n)([A-Z0-9_]+) (PNG|BITMAP) ");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), bitmap); it != std::sregex_iterator(); ++it)
        embedded.insert((*it)[2]);
    EXPECT_EQ(embedded, used);
}

// People download the program before anything else: its pictures stay within 1 MB.
TEST(Skin, ThePicturesTakeAtMostOneMegabyte) {
    uintmax_t total = 0;
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(kSkin))
        if (entry.path().extension() == ".png" || entry.path().extension() == ".bmp") {
            total += entry.file_size();
            ++pictures;
        }
    EXPECT_GT(pictures, 0);
    EXPECT_LE(total, uintmax_t{1} << 20);
}

TEST(Skin, TheTrayFramesAreIconsEmbeddedUnderTheirNames) {
    const std::string script = ReadText(kSkin / "skin.rc");
    for (const char* frame : ui::kTrayFrames) {
        SCOPED_TRACE(frame);
        const fs::path file = kSkin / (ToLowerAscii(frame) + ".ico");
        const std::string bytes = ReadText(file);
        ASSERT_GE(bytes.size(), 6u) << file;
        EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4)) << "an icon file";
        EXPECT_GE(static_cast<unsigned char>(bytes[4]), 2) << "small and large sizes";
        EXPECT_NE(script.find(std::string(frame) + " ICON \"skin/" + ToLowerAscii(frame) + ".ico\""),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace qw::test
