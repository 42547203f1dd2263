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

// A window is its background picture: its client area takes the picture's size, so that no
// part of the window is left unpainted and no part of the picture is cut off.
TEST(Skin, EachWindowTakesTheSizeOfItsBackgroundPicture) {
    UiMachine pc;
    for (const ui::Form* form : {static_cast<const ui::Form*>(&pc.main), static_cast<const ui::Form*>(&pc.share),
                                 static_cast<const ui::Form*>(&pc.confirm)}) {
        SCOPED_TRACE(form->name());
        const ui::Control& background = form->at("Image1");
        const auto header = ReadPngHeader(kSkin / (ToLowerAscii(background.picture) + ".png"));
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(form->clientWidth(), header->width);
        EXPECT_EQ(form->clientHeight(), header->height);
        EXPECT_EQ(form->ClientBounds("Image1"), (ui::Rect{0, 0, header->width, header->height}));
    }
}

// Each picture the tray shows, at start, while it cycles and after a restore, is an icon the
// program carries: a name without one leaves the tray blank.
TEST(Skin, EveryPictureTheTrayShowsIsAnIconTheProgramCarries) {
    UiMachine pc;
    std::set<std::string> shown;
    const auto note = [&] {
        shown.insert(pc.main.tray().icon);
        shown.insert(pc.main.tray().pictureList.begin(), pc.main.tray().pictureList.end());
    };
    note();
    const std::string atStart = pc.main.tray().icon;
    pc.state.DownloadInProgress = 1;
    pc.main.Click("Label1");
    ASSERT_TRUE(pc.main.tray().cycling);
    note();
    pc.main.TrayIcon1DblClick();
    note();

    const std::string skinScript = ReadText(kSkin / "skin.rc");
    const std::string programScript = ReadText(fs::path(QW_SOURCE_DIR) / "resources" / "qingwei.rc");
    // The renderer loads the name "APP" as the program's own icon, the one the shell shows.
    EXPECT_EQ(atStart, "APP") << "the tray starts with the program's own icon";
    for (const std::string& name : shown) {
        SCOPED_TRACE(name);
        std::string file;
        std::smatch m;
        if (name == "APP" && std::regex_search(programScript, m, std::regex("(^|\\n)QW_IDI_APP ICON \"([^\"]+)\"")))
            file = (fs::path(QW_SOURCE_DIR) / "resources" / m[2].str()).string();
        else if (std::regex_search(skinScript, m, std::regex("(^|\\n)" + name + " ICON \"([^\"]+)\"")))
            file = (kSkin.parent_path() / m[2].str()).string();
        ASSERT_FALSE(file.empty()) << "no icon resource under this name";
        EXPECT_EQ(ReadText(file).substr(0, 4), std::string("\0\0\1\0", 4)) << file << " is not an icon file";
    }
}

}  // namespace
}  // namespace qw::test
