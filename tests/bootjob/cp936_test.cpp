// The job's code page 936 read into UTF-8, and names compared ignoring case, as the
// boot-time runner, the imaging tool and the simulated PC all do.
#include "bootjob/cp936.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

#include "bootjob/cp936_table.h"
#include "bootjob/name_case.h"
#include "bootjob/utf8.h"

namespace qw::bootjob {
namespace {

TEST(Cp936, DecodesLikeWindowsAndRefusesWhatIsNoText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> utf8;  // nullopt: refused
        std::string reason;               // part of the refusal
    } cases[] = {
        {"an ASCII path", "\\QWGhost\\System\\image.gho", "\\QWGhost\\System\\image.gho", ""},
        {"a Chinese path", "\\QWGhost\\System\\\xC9\xEE\xB6\xC8win7.gho", "\\QWGhost\\System\\深度win7.gho", ""},
        {"accented pinyin letters", "syst\xA8\xA8me\\\xA8\xA6t\xA8\xA6", "système\\été", ""},
        {"a second byte that is a backslash", "\\\x81\\\\\x95\\.gho", "\\乗\\昞.gho", ""},
        {"0x80, the euro sign", "\x80", "€", ""},
        {"Windows' middle dot and em dash (GB2312 says U+30FB, U+2015)", "\xA1\xA4\xA1\xAA", "·—", ""},
        {"the user-defined area, private use as on Windows", "\xAA\xA1\xFE\xFE", "\xEE\x80\x80\xEE\x93\x85", ""},
        {"nothing", "", "", ""},
        {"0xFF", "a\xFF", std::nullopt, "byte 0xFF at offset 1 is no character"},
        {"a lead byte before a quote", "src=\"1:2\\\xC9\":1\"", std::nullopt,
         "lead byte 0xC9 at offset 9 is followed by 0x22, which is no second byte"},
        {"a lead byte before DEL", "\xC9\x7F", std::nullopt, "followed by 0x7F"},
        {"a lead byte before 0xFF", "\xC9\xFF", std::nullopt, "followed by 0xFF"},
        {"a trailing lead byte", "restart\r\n\xC9", std::nullopt,
         "lead byte 0xC9 at offset 9 ends the text without its second byte"},
    };
    for (const auto& c : cases) {
        std::string why = "unchanged";
        const auto got = Cp936ToUtf8(c.bytes, &why);
        EXPECT_EQ(got, c.utf8) << c.what;
        if (c.utf8)
            EXPECT_EQ(why, "unchanged") << c.what;
        else
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

// The checked-in table against the C library's own code page 936, which differs from
// Windows only in the private-use positions it does not map.
TEST(Cp936, TheTableAgreesWithTheCLibraryOutsideThePrivateUseArea) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int compared = 0, privateUse = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const auto ours = Cp936ToUtf8(pair);
            ASSERT_TRUE(ours) << std::hex << lead << trail;
            std::uint32_t u = 0;
            ASSERT_EQ(DecodeUtf8At(*ours, 0, u), static_cast<int>(ours->size()));
            if (u >= 0xE000 && u <= 0xF8FF) {
                ++privateUse;
                continue;
            }
            char out[8];
            char* in = const_cast<char*>(pair.data());
            std::size_t inLeft = 2, outLeft = sizeof out;
            char* o = out;
            ASSERT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << std::hex << lead << trail;
            EXPECT_EQ(std::string(out, o), *ours) << std::hex << lead << " " << trail;
            ++compared;
        }
    iconv_close(cd);
    EXPECT_EQ(compared + privateUse, kCp936Leads * kCp936Trails);
    EXPECT_EQ(privateUse, 2149);  // the user-defined areas and the gaps of GB2312's symbol rows
}

TEST(NameCase, ComparesTheLettersWindowsFolds) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"image.GHO", "IMAGE.gho", true},
        {"深度Win7.gho", "深度WIN7.GHO", true},
        {"深度", "浅度", false},
        {"Système", "SYSTÈME", true},
        {"été", "ÉTÉ", true},
        {"lǚ", "LǙ", true},
        {"ÿ", "Ÿ", true},
        {"Ёлка", "ёЛКА", true},
        {"αβγ", "ΑΒΓ", true},
        {"ⅻ", "Ⅻ", true},
        {"ａｂｃ", "ＡＢＣ", true},
        {"Straße", "STRASSE", false},  // one letter to two is no simple case mapping
        {"e", "é", false},
        {"\xC9\xEE", "\xC9\xEE", true},  // no UTF-8: bytes compared, ASCII folded
        {"\xC9\xEE" "a", "\xC9\xEE" "A", true},
        {"\xC9\xEE", "\xC9\xEF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Utf8, RefusesWhatIsNotWellFormed) {
    for (const char* good : {"", "abc", "深度", "€", "\xF0\x9F\x98\x80"}) EXPECT_TRUE(IsUtf8(good)) << good;
    for (const char* bad : {"\xC9\xEE", "\xC0\xAF", "\xED\xA0\x80", "\xE6\xB7", "\xF4\x90\x80\x80", "\x80"})
        EXPECT_FALSE(IsUtf8(bad)) << bad;
}

}  // namespace
}  // namespace qw::bootjob
