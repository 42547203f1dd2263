// Registry paths and the value readers.
#include <gtest/gtest.h>

#include "inspect/registry_path.h"
#include "sim_fixture.h"

namespace qw {
namespace {

TEST(ParseRegPath, SplitsRootAndSubKey) {
    struct Case {
        const char* path;
        bool ok;
        uint32_t root;
        const char* subKey;
    } cases[] = {
        {"HKEY_CLASSES_ROOT\\.txt", true, 0x80000000, ".txt"},
        {"HKEY_CURRENT_USER\\Software\\A", true, 0x80000001, "Software\\A"},
        {"hkey_local_machine\\SOFTWARE\\Microsoft", true, 0x80000002, "SOFTWARE\\Microsoft"},
        {"HKEY_USERS\\.DEFAULT", true, 0x80000003, ".DEFAULT"},
        {"HKEY_PERFORMANCE_DATA", true, 0x80000004, ""},
        {"HKEY_CURRENT_CONFIG\\System\\", true, 0x80000005, "System"},
        {"HKEY_DYN_DATA\\x", true, 0x80000006, "x"},
        {"HKEY_CURRENT_USER\\", true, 0x80000001, ""},
        {"HKEY_LOCAL_MACHINE\\a\\\\", true, 0x80000002, "a\\"},  // only one trailing backslash goes
        {"HKLM\\Software", false, 0, ""},
        {"HKEY_LOCAL_MACHINES\\Software", false, 0, ""},
        {"", false, 0, ""},
        {"\\HKEY_LOCAL_MACHINE\\Software", false, 0, ""},
    };
    for (const auto& c : cases) {
        const ParsedRegPath p = ParseRegPath(c.path);
        EXPECT_EQ(p.ok, c.ok) << c.path;
        EXPECT_EQ(p.root, c.root) << c.path;
        if (c.ok) {
            EXPECT_EQ(p.subKey, c.subKey) << c.path;
        }
    }
}

// The value-type cases, read through the simulated registry.
class RegistryReaderTest : public ::testing::Test {
protected:
    test::TempMachine m_{R"({"windows":{"major":6,"minor":1},
        "registry":{
          "HKEY_LOCAL_MACHINE\\Software\\Q":{
            "Folder":"C:\\Users\\Public\\Desktop",
            "Lines":"first\r\nsecond",
            "Nul":{"type":"REG_SZ","data":"ab\u0000cd"},
            "Unterminated":{"type":"REG_SZ","data":"abc","terminated":false},
            "NulBeforeLines":{"type":"REG_SZ","data":"a\u0000b\r\nc"},
            "Expand":{"type":"REG_EXPAND_SZ","data":"%SystemRoot%"},
            "Multi":{"type":"REG_MULTI_SZ","data":"one\u0000two\u0000"},
            "Count":3,
            "Big":4294967295,
            "Short":{"type":"REG_DWORD","hex":"0102"},
            "Bin":{"type":"REG_BINARY","hex":"03000000"},
            "Chinese":"D:\\资料"
          }}})"};
    RegistryReader reader_{m_.platform().registry, m_.platform().system};
    const std::string key_ = "HKEY_LOCAL_MACHINE\\Software\\Q";
};

TEST_F(RegistryReaderTest, StringReadsCutAndTypeCheck) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"Folder", "C:\\Users\\Public\\Desktop"},
        {"Lines", "first"},
        {"Nul", "ab"},
        {"Unterminated", "abc"},
        {"NulBeforeLines", "a"},
        {"Expand", ""},
        {"Multi", ""},
        {"Count", ""},
        {"Bin", ""},
        {"Missing", ""},
        {"folder", "C:\\Users\\Public\\Desktop"},  // value names ignore case
        {"Chinese", "D:\\资料"},
    };
    for (const auto& c : cases) EXPECT_EQ(reader_.ReadRegString(key_, c.value), c.expected) << c.value;
}

TEST_F(RegistryReaderTest, DwordReads) {
    EXPECT_EQ(reader_.ReadRegDword(key_, "Count"), 3u);
    EXPECT_EQ(reader_.ReadRegDword(key_, "Big"), 4294967295u);
    EXPECT_EQ(reader_.ReadRegDword(key_, "Folder"), 0u);
    EXPECT_EQ(reader_.ReadRegDword(key_, "Bin"), 0u);     // binary is not a DWORD even with 4 bytes
    EXPECT_EQ(reader_.ReadRegDword(key_, "Short"), 0u);   // too short to hold one
    EXPECT_EQ(reader_.ReadRegDword(key_, "Missing"), 0u);
}

TEST_F(RegistryReaderTest, PathFormsAndMissingKeys) {
    EXPECT_EQ(reader_.ReadRegString("hkey_local_machine\\software\\q", "Folder"), "C:\\Users\\Public\\Desktop");
    EXPECT_EQ(reader_.ReadRegString("HKEY_LOCAL_MACHINE\\Software\\Q\\", "Folder"), "C:\\Users\\Public\\Desktop");
    EXPECT_EQ(reader_.ReadRegString("HKLM\\Software\\Q", "Folder"), "");
    EXPECT_EQ(reader_.ReadRegDword("HKLM\\Software\\Q", "Count"), 0u);
    EXPECT_EQ(reader_.ReadRegString("HKEY_CURRENT_USER\\Software\\Q", "Folder"), "");
    EXPECT_EQ(reader_.ReadRegString("HKEY_LOCAL_MACHINE\\Software\\Q\\Sub", "Folder"), "");
}

TEST_F(RegistryReaderTest, RawValueKeepsEveryByte) {
    const auto raw = reader_.ReadRegValue(key_, "Nul", kRegSz);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, std::string("ab\0cd\0", 6));
    EXPECT_FALSE(reader_.ReadRegValue(key_, "Nul", kRegDword));
}

}  // namespace
}  // namespace qw
