// The skin carries a picture for every picture control, of the control's size, and the
// resource script embeds each under the name the controls use.
#include <gtest/gtest.h>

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

struct BmpSize {
    int width = 0;
    int height = 0;
    int bits = 0;
};

// Width, height and bit depth from a Windows bitmap file's headers; nullopt if it is none.
std::optional<BmpSize> ReadBmpSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[30] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'B' || h[1] != 'M') return std::nullopt;
    const auto u32 = [&h](int at) {
        return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 | uint32_t{h[at + 3]} << 24;
    };
    return BmpSize{static_cast<int>(u32(18)), std::abs(static_cast<int32_t>(u32(22))), h[28] | h[29] << 8};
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
            const fs::path file = kSkin / (ToLowerAscii(c.picture) + ".bmp");
            const auto size = ReadBmpSize(file);
            ASSERT_TRUE(size.has_value()) << file;
            EXPECT_EQ(size->width, c.bounds.width);
            EXPECT_EQ(size->height, c.bounds.height);
            EXPECT_EQ(size->bits, 24) << "24-bit pictures draw the same on every display";
            const std::regex entry("(^|\\n)" + c.picture + " BITMAP \"skin/" + ToLowerAscii(c.picture) + "\\.bmp\"");
            EXPECT_TRUE(std::regex_search(script, entry)) << "skin.rc does not embed it";
        }
    // And the program carries no picture that no control shows.
    std::set<std::string> embedded;
    const std::regex bitmap("(^|\\n)([A-Z0-9_]+) BITMAP ");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), bitmap); it != std::sregex_iterator(); ++it)
        embedded.insert((*it)[2]);
    EXPECT_EQ(embedded, used);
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
