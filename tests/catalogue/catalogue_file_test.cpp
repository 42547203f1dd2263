// The catalogue file: splitting a line into fields, lines into entries, the entries' rules,
// the refusal of entries that cannot be saved safely, and the texts of a download's progress.
#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include "catalogue/download_texts.h"
#include "platform/sim/sim_codec.h"

namespace qw {
namespace {

using Fields = std::vector<std::string>;

TEST(SplitFields, FollowsEveryRule) {
    // "\x95|" is the code page 936 character 晐, whose second byte has the value of "|".
    const struct {
        const char* name;
        std::string line;
        Fields fields;
    } cases[] = {
        {"three fields", "a|b|c", {"a", "b", "c"}},
        {"two bars in a row drop the empty field", "a||b", {"a", "b"}},
        {"a bar followed by blanks only", "a|   |b", {"a", "b"}},
        {"a bar at the end", "a|b|", {"a", "b"}},
        {"a bar at the start", "|a", {"a"}},
        {"leading blanks dropped, trailing kept", "  a  |  b ", {"a  ", "b "}},
        {"tabs are not skipped", "\ta|\tb", {"\ta", "\tb"}},
        {"CR and LF before a field are skipped", "\r\na|\nb", {"a", "b"}},
        {"double quotes keep a bar", "\"a|b\"|c", {"\"a|b\"", "c"}},
        {"single quotes keep a bar", "x'a|b'y|c", {"x'a|b'y", "c"}},
        {"the other quote inside is ordinary", "\"it's|x\"|c", {"\"it's|x\"", "c"}},
        {"an open quote runs to the end", "a|\"b|c", {"a", "\"b|c"}},
        {"a double-byte character whose second byte is a bar", "\x95|x|y", {"\x95|x", "y"}},
        {"a double-byte character whose second byte is a quote", "\x81\"a|b", {"\x81\"a", "b"}},
        {"a double-byte character inside quotes", "\"\x95|\"|b", {"\"\x95|\"", "b"}},
        {"a lead byte at the very end", "a|\x95", {"a", "\x95"}},
        {"empty", "", {}},
        {"blanks only", "   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitFields(c.line), c.fields) << c.name;
}

TEST(CatalogueLines, EndAtCrLfOrBoth) {
    const struct {
        std::string text;
        Fields lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCatalogueLines(c.text), c.lines) << c.text;
}

TEST(CatalogueEntries, NumberFromTheLineAndFillTheFields) {
    const std::string text =
        "\r\nWin7 \xc7\xe0\xce\xad|HTTP://Srv/A.JPG|HTTP://Srv/Win7.GHO|3.2G|extra|X64|Win7.GHO|desc|2024\r\n"
        "\n"
        "XP|http://srv/xp.jpg|No\n"
        "Only a name\n";
    const auto entries = ParseCatalogue(text);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    const CatalogueEntry& a = (*entries)[0];
    EXPECT_EQ(a.Number, 202) << "the empty first line counts";
    EXPECT_EQ(a.Name, "Win7 \xc7\xe0\xce\xad");
    EXPECT_EQ(a.PictureUrl, "http://srv/a.jpg");
    EXPECT_EQ(a.DownloadUrl, "http://srv/win7.gho");
    EXPECT_EQ(a.RightTopText, "3.2G");
    EXPECT_EQ(a.Extra, "extra");
    EXPECT_EQ(a.Arch, "X64");
    EXPECT_EQ(a.FileName, "Win7.GHO") << "the file name keeps its case";
    EXPECT_EQ(a.Description, "desc");
    EXPECT_EQ(a.RightBottomText, "2024");
    EXPECT_EQ(a.Sha256, "");
    EXPECT_TRUE(IsDownloadable(a));

    EXPECT_EQ((*entries)[1].Number, 204);
    EXPECT_EQ((*entries)[1].DownloadUrl, "no");
    EXPECT_FALSE(IsDownloadable((*entries)[1]));
    EXPECT_EQ((*entries)[2].Number, 205);
    EXPECT_EQ((*entries)[2].DownloadUrl, "no") << "a line that ends before field 2";
    EXPECT_FALSE(IsDownloadable((*entries)[2]));

    EXPECT_FALSE(ParseCatalogue("")) << "no line at all";
    const auto blank = ParseCatalogue("\r\n\r\n");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->empty());
}

// The hash never fails open: wherever dropped empty fields moved it, a last field of 64 hex
// digits is the hash; anything else in the hash's place refuses the entry.
TEST(CatalogueEntries, TheChecksumIsFoundOrTheEntryRefused) {
    const std::string hash(64, 'A'), lower(64, 'a');
    const struct {
        std::string line;
        std::string sha256;
        bool malformed;
        std::string description;
    } cases[] = {
        {"n|p|http://s/a.gho|t|e|X86|a.gho|d|b|" + hash, lower, false, "d"},
        {"n|p|http://s/a.gho|t|e|X86|a.gho|d|b|" + hash + "|more", lower, false, "d"},
        {"n|p|http://s/a.gho|t|e|X86|a.gho|||" + hash, lower, false, ""},  // empty 7 and 8 dropped
        {"n|p|http://s/a.gho|t|e|X86|a.gho|d|b", "", false, "d"},          // no hash at all
        {"n|p|http://s/a.gho|t|e|X86|a.gho|d|b|" + hash.substr(1), "", true, "d"},
        {"n|p|http://s/a.gho|t|e|X86|a.gho|d|b|" + std::string(63, 'a') + "g", "", true, "d"},
        {"n|p|http://s/a.gho|t|e|X86|a.gho|d|b|" + hash + " ", "", true, "d"},  // trailing space stays
        {"n|p|http://s/a.gho|t|e|X86|a.gho|||" + hash.substr(2), "", true, ""},  // moved up and mistyped
    };
    for (const auto& c : cases) {
        const CatalogueEntry e = EntryFromFields(SplitFields(c.line), 201);
        EXPECT_EQ(e.Sha256, c.sha256) << c.line;
        EXPECT_EQ(e.Sha256Malformed, c.malformed) << c.line;
        EXPECT_EQ(e.Description, c.description) << c.line;
        EXPECT_EQ(e.FileName, "a.gho") << c.line;
    }
}

TEST(CatalogueEntries, LowerCaseLeavesDoubleByteCharactersAlone) {
    // "\x81\x41" is one character whose second byte has the value of "A".
    const CatalogueEntry e = EntryFromFields({"n", "HTTP://X/\x81\x41.JPG", "A"}, 201);
    EXPECT_EQ(e.PictureUrl, "http://x/\x81\x41.jpg");
    EXPECT_EQ(e.DownloadUrl, "a");
}

TEST(CatalogueEntries, OnlyPlainFileNamesAndWebAddressesAreDownloaded) {
    sim::IconvCodec codec;
    const struct {
        const char* url;
        const char* file;
        EntryRefusal refusal;
    } cases[] = {
        {"http://s/a.gho", "Win7.GHO", EntryRefusal::None},
        {"https://s/a.gho", "系统 64.gho", EntryRefusal::None},
        {"NO", "a.gho", EntryRefusal::NotDownloadable},
        {"no", "", EntryRefusal::NotDownloadable},
        {"ftp://s/a.gho", "a.gho", EntryRefusal::BadAddress},
        {"file:///c:/a.gho", "a.gho", EntryRefusal::BadAddress},
        {"http://", "a.gho", EntryRefusal::BadAddress},
        {"http://s/a.gho", "", EntryRefusal::BadFileName},
        {"http://s/a.gho", "..\\a.gho", EntryRefusal::BadFileName},
        {"http://s/a.gho", "..", EntryRefusal::BadFileName},
        {"http://s/a.gho", "sub/a.gho", EntryRefusal::BadFileName},
        {"http://s/a.gho", "C:a.gho", EntryRefusal::BadFileName},
        {"http://s/a.gho", "a.gho & del x", EntryRefusal::BadFileName},
        {"http://s/a.gho", "a%PATH%.gho", EntryRefusal::BadFileName},
        {"http://s/a.gho", "CON", EntryRefusal::BadFileName},
        {"http://s/a.gho", "nul.gho", EntryRefusal::BadFileName},
        {"http://s/a.gho", "a.gho.", EntryRefusal::BadFileName},
        {"http://s/a.gho", "a?.gho", EntryRefusal::BadFileName},
    };
    for (const auto& c : cases) {
        CatalogueEntry e;
        e.DownloadUrl = c.url;
        e.FileName = c.file;
        EXPECT_EQ(CheckEntry(codec, e), c.refusal) << c.url << " " << c.file;
    }
    EXPECT_STREQ(RefusalText(EntryRefusal::NotDownloadable), "提示：此系统暂时不能下载，请选择别的系统！");
    // A mistyped hash refuses an entry that is otherwise fine, with a text of its own.
    CatalogueEntry mistyped = EntryFromFields(SplitFields("n|p|http://s/a.gho|t|e|X86|a.gho|d|b|abc" + std::string(40, '0')), 201);
    EXPECT_EQ(CheckEntry(codec, mistyped), EntryRefusal::BadHash);
    EXPECT_NE(std::string(RefusalText(EntryRefusal::BadHash)).find("SHA-256"), std::string::npos);
}

TEST(CatalogueEntries, TextsBecomeUtf8) {
    sim::IconvCodec codec;
    CatalogueEntry e;
    e.Name = "\xc7\xe0\xce\xad";  // 青苇
    e.FileName = "a\x81.gho";     // a lead byte without its second byte
    const CatalogueEntry u = EntryToUtf8(codec, e);
    EXPECT_EQ(u.Name, "青苇");
    EXPECT_EQ(u.FileName, "a?.gho") << "shown, and refused as a file name";
}

TEST(DownloadTexts, NumberFormats) {
    const struct {
        double fraction;
        const char* text;
    } percents[] = {{0, "0.00%"}, {0.5, "50.00%"}, {0.12345, "12.35%"}, {1, "100.00%"}};
    for (const auto& c : percents) EXPECT_EQ(PercentText(c.fraction), c.text);

    const struct {
        int64_t bytesPerSecond;
        const char* text;
    } speeds[] = {{0, "0KB/S"},          {524288, "512KB/S"},   {1048576, "1024KB/S"},
                  {1048577, "1.00MB/S"}, {1572864, "1.50MB/S"}, {1023, "1KB/S"}};
    for (const auto& c : speeds) EXPECT_EQ(SpeedText(c.bytesPerSecond), c.text) << c.bytesPerSecond;

    const struct {
        int64_t bytes;
        std::optional<std::string> text;
    } sizes[] = {{0, "0.00MB"},          {1000000000, "953.67MB"},    {1023999999, "976.56MB"},
                 {1024000000, "0.95GB"}, {1023999999999, "953.67GB"}, {1024000000000, std::nullopt}};
    for (const auto& c : sizes) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace qw
