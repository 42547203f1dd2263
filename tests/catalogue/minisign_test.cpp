// minisign's keys and signatures as Debian's minisign writes them, and what the reader
// refuses: bad base64, short or extra lines, wrong algorithms, missing comment prefixes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <vector>

#include "catalogue/catalogue_signature.h"
#include "catalogue/minisign.h"
#include "catalogue/minisign_tool.h"
#include "sim_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Cuts the text at each line feed and drops it; a carriage return stays in its line. A final line
// feed adds no empty entry, so "a\nb\n" and "a\nb" both give two lines and a whole signature file
// gives four.
Lines SplitLines(const std::string& text) {
    Lines out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        // Without this exit the last line of a text with no final break would loop forever: npos +
        // 1 wraps to 0 and the scan would start again. The substr above copes with npos because it
        // clamps the count to what is left.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Ends each line with a line feed, the last one too, so it undoes SplitLines for a text that ends
// in one.
std::string JoinLines(const Lines& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Decoded bytes are fewer than their base64 characters, so a buffer of the text's size is enough
// and is trimmed afterwards: a key line of 56 characters gives 42 bytes. No characters are
// skipped, and a bad text is reported without stopping the caller.
std::vector<uint8_t> FromBase64(const std::string& text) {
    std::vector<uint8_t> out(text.size());
    size_t length = 0;
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(length);
    return out;
}

std::string ToBase64(const std::vector<uint8_t>& bytes) {
    // The macro counts the terminating zero as well: 42 bytes need 56 characters and one zero, so
    // the string starts at 57.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // its terminating zero
    return out;
}

// The base64 line with its decoded bytes changed.
std::string Recoded(const std::string& line, const std::function<void(std::vector<uint8_t>&)>& change) {
    // The change may also add or remove bytes. The result is well-formed base64 again, so such a
    // case gets past the decoding and tests the checks on length and algorithm behind it.
    std::vector<uint8_t> bytes = FromBase64(line);
    change(bytes);
    return ToBase64(bytes);
}

// Each test gets its own folder, a new key pair and a freshly signed file, so no case depends on
// the files or keys of another.
class Minisign : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can rely on the key
        // pair and the signature being there.
        ASSERT_TRUE(tool_.ok()) << "minisign -G";
        file_ = dir_.path() / "xitongbiao.txt";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the tool reads them. Binary mode keeps the CR LF as it stands, which matters
        // because the signature covers exact bytes.
        std::ofstream(file_, std::ios::binary) << kText;
        ASSERT_TRUE(tool_.Sign(file_, "qingwei-catalogue seq=7"));
        signature_ = FileText(file_.string() + ".minisig");
    }
    static constexpr const char* kText = "Win7|http://s/a.jpg|http://s/a.gho|t|e|X64|a.gho|d|b\r\n";
    TempDir dir_;
    // Must stay below dir_: members are initialised in the order of their declaration, and the key
    // pair is written into that folder.
    MinisignTool tool_{dir_.path(), "k"};
    fs::path file_;
    std::string signature_;
};

TEST_F(Minisign, ReadsTheToolsKeyFileOrItsLineAndRefusesOtherKeys) {
    const std::string keyFile = FileText(tool_.publicKeyFile());
    const std::string line = tool_.PublicKey();
    const auto whole = ParseMinisignKey(keyFile);
    ASSERT_TRUE(whole);
    // The tool names the key's id in the file's comment, as KeyIdText prints it.
    EXPECT_NE(keyFile.find("minisign public key " + KeyIdText(whole->id)), std::string::npos) << keyFile;
    // The refused texts each differ from a good key in one respect. The key decodes to 42 bytes:
    // two for the algorithm, eight for the id and 32 for the key itself. Changing byte 1 turns
    // "Ed" into "ED", which marks a signature and not a key. Dropping one character leaves 55,
    // which is no whole number of base64 groups.
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"the base64 line", line, true},
        {"with blanks and CR LF around", "  " + line + " \r\n", true},
        {"the key file with CR LF", "untrusted comment: k\r\n" + line + "\r\n", true},
        {"empty", "", false},
        {"not base64", line.substr(0, 10) + "!" + line.substr(11), false},
        {"one byte short", Recoded(line, [](auto& b) { b.pop_back(); }), false},
        {"one byte long", Recoded(line, [](auto& b) { b.push_back(0); }), false},
        {"another algorithm", Recoded(line, [](auto& b) { b[1] = 'D'; }), false},
        {"two key lines", line + "\n" + line + "\n", false},
        {"a comment that is no comment", "comment: k\n" + line + "\n", false},
        {"one character short", line.substr(0, line.size() - 1), false},
    };
    for (const auto& c : cases) {
        const auto key = ParseMinisignKey(c.text);
        EXPECT_EQ(key.has_value(), c.taken) << c.name;
        if (key) {
            // Being taken is not enough: blanks, CR LF and the comment line must not alter the key
            // that is read.
            EXPECT_EQ(key->key, whole->key) << c.name;
        }
    }
}

TEST_F(Minisign, RefusesMalformedSignatureFilesSayingWhy) {
    const Lines lines = SplitLines(signature_);
    ASSERT_EQ(lines.size(), 4u) << signature_;
    // Gives the good signature file with just line i replaced, counted from 0; the original lines
    // stay as they are for the next case.
    const auto with = [&](size_t i, const std::string& text) {
        Lines l = lines;
        l[i] = text;
        return JoinLines(l);
    };
    // The third field is a piece of the expected message, so a case passes only if the reader
    // stops at the intended line. Blanks around the second line are refused here, although the key
    // reader takes them around a key. The global signature is 64 bytes, so 63 is one too few.
    const struct {
        const char* name;
        std::string text;
        const char* why;  // nullptr: taken
    } cases[] = {
        {"as written", signature_, nullptr},
        {"CR LF and no final break", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3], nullptr},
        {"three lines", JoinLines({lines[0], lines[1], lines[2]}), "not four lines"},
        {"a fifth line", signature_ + "more\n", "not four lines"},
        {"empty", "", "not four lines"},
        {"no untrusted comment", with(0, "signature from minisign"), "the first line is not"},
        {"signature not base64", with(1, lines[1].substr(0, 20) + "*" + lines[1].substr(21)), "the second line"},
        {"signature short", with(1, Recoded(lines[1], [](auto& b) { b.pop_back(); })), "the second line"},
        {"signature with blanks", with(1, " " + lines[1]), "the second line"},
        {"another algorithm", with(1, Recoded(lines[1], [](auto& b) { b[0] = 'X'; })), "algorithm"},
        {"no trusted comment", with(2, "qingwei-catalogue seq=7"), "the third line"},
        {"trusted comment too long", with(2, "trusted comment: " + std::string(8193, 'x')), "too long"},
        {"global signature not base64", with(3, "%%%%"), "the fourth line"},
        {"global signature short", with(3, Recoded(lines[3], [](auto& b) { b.resize(63); })), "the fourth line"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto parsed = ParseMinisignSignature(c.text, &why);
        EXPECT_EQ(parsed.has_value(), c.why == nullptr) << c.name << ": " << why;
        // A text that is taken has no reason to compare.
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

TEST_F(Minisign, VerifiesBothFormsAndTellsWhatDoesNotMatch) {
    const auto key = ParseMinisignKey(tool_.PublicKey());
    ASSERT_TRUE(key);
    // The second pair shares the folder but has another name, so it does not overwrite the first
    // pair's files.
    MinisignTool other(dir_.path(), "other");
    ASSERT_TRUE(other.ok());
    const fs::path legacyFile = dir_.path() / "legacy.txt";
    std::ofstream(legacyFile, std::ios::binary) << kText;
    ASSERT_TRUE(tool_.Sign(legacyFile, "qingwei-catalogue seq=7", true));
    const fs::path otherFile = dir_.path() / "other.txt";
    std::ofstream(otherFile, std::ios::binary) << kText;
    ASSERT_TRUE(other.Sign(otherFile, "qingwei-catalogue seq=7"));
    // Only the comment changes, from 7 to 9; both signature lines stay. The file's own signature
    // therefore still matches, and only the global signature, which also covers the trusted
    // comment, can show the change.
    Lines comment = SplitLines(signature_);
    comment[2] = "trusted comment: qingwei-catalogue seq=9";
    std::string changed = kText;
    changed[0] = 'w';

    const struct {
        const char* name;
        std::string signature;
        std::string text;
        bool prehashed;
        MinisignVerdict verdict;
    } cases[] = {
        {"minisign's default (BLAKE2b-512 of the file)", signature_, kText, true, MinisignVerdict::Good},
        {"the legacy form (the file itself)", FileText(legacyFile.string() + ".minisig"), kText, false,
         MinisignVerdict::Good},
        {"one byte of the file changed", signature_, changed, true, MinisignVerdict::BadSignature},
        {"the legacy form, one byte changed", FileText(legacyFile.string() + ".minisig"), changed, false,
         MinisignVerdict::BadSignature},
        {"the file cut short", signature_, std::string(kText).substr(1), true, MinisignVerdict::BadSignature},
        {"the trusted comment changed", JoinLines(comment), kText, true, MinisignVerdict::BadGlobalSignature},
        {"another key", FileText(otherFile.string() + ".minisig"), kText, true, MinisignVerdict::OtherKey},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseMinisignSignature(c.signature);
        ASSERT_TRUE(parsed) << c.name;
        // The form is read from the signature's algorithm bytes when parsing, so it is right even
        // in the cases whose text will not verify.
        EXPECT_EQ(parsed->prehashed, c.prehashed) << c.name;
        EXPECT_EQ(VerifyMinisign(*key, *parsed, c.text), c.verdict) << c.name;
    }
}

// As minisign prints it (its key file's comment, its messages): a number, no leading zeros.
TEST(MinisignKeyId, ReadsAsTheToolPrintsIt) {
    // The id is read as a little-endian number: the last byte, 02, is printed first and DE last.
    // The leading zero of 02 is dropped, which leaves 15 digits; the id below ends in BF and keeps
    // all 16.
    EXPECT_EQ(KeyIdText({0xDE, 0x81, 0xEC, 0x26, 0xD6, 0x9F, 0x71, 0x02}), "2719FD626EC81DE");
    EXPECT_EQ(KeyIdText({0x16, 0x11, 0xF9, 0x3E, 0x59, 0x69, 0xAF, 0xBF}), "BFAF69593EF91116");
    // Dropping leading zeros must still leave one digit.
    EXPECT_EQ(KeyIdText({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

TEST(CatalogueSequence, OnlyTheCataloguesOwnTrustedCommentCarriesANumber) {
    // The number must follow the prefix at once and end at a blank or at the end of the comment:
    // "12 2024-05-01" gives 12, "7x" gives nothing. Zero is a real sequence and differs from no
    // number. Eighteen digits always fit in 64 bits, so the limit on length also rules out
    // overflow.
    const struct {
        const char* comment;
        std::optional<uint64_t> sequence;
    } cases[] = {
        {"qingwei-catalogue seq=7", 7},
        {"qingwei-catalogue seq=0", 0},
        {"qingwei-catalogue seq=12 2024-05-01 spring update", 12},
        {"qingwei-catalogue seq=999999999999999999", 999999999999999999ull},
        {"qingwei-catalogue seq=1000000000000000000", std::nullopt},  // more than 18 digits
        {"qingwei-catalogue seq=", std::nullopt},
        {"qingwei-catalogue seq=7x", std::nullopt},
        {"qingwei-catalogue seq=-7", std::nullopt},
        {"qingwei-catalogue seq= 7", std::nullopt},
        {"Qingwei-catalogue seq=7", std::nullopt},
        {"timestamp:1714528800\tfile:xitongbiao.txt\thashed", std::nullopt},  // minisign's default
        {"qingwei-image seq=7", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CatalogueSequence(c.comment), c.sequence) << c.comment;
}

}  // namespace
}  // namespace qw::test
