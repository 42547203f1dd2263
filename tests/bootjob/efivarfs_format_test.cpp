// The efivarfs file format the runner's Linux layer reads and writes firmware variables in.
#include "efivarfs_format.h"

#include <gtest/gtest.h>

namespace qw::boottime {
namespace {

constexpr const char* kGlobal = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

TEST(EfivarfsFormat, FileNames) {
    EXPECT_EQ(EfivarfsFileName("BootNext", kGlobal), "BootNext-8be4df61-93ca-11d2-aa0d-00e098032b8c");
    EXPECT_EQ(EfivarfsFileName("Boot0001", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"),
              "Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8c");
    struct Bad { const char* name; const char* guid; };
    for (const Bad& b : {Bad{"", kGlobal}, Bad{"a/b", kGlobal}, Bad{"BootNext", "8be4df61"},
                         Bad{"BootNext", "{8be4df61-93ca-11d2-aa0d-00e098032b8c}"}})
        EXPECT_EQ(EfivarfsFileName(b.name, b.guid), "") << b.name << " " << b.guid;
}

TEST(EfivarfsFormat, NamesOfOneVendorOnly) {
    const std::string g = kGlobal;
    EXPECT_EQ(EfivarfsVariableName("BootOrder-" + g, g), "BootOrder");
    EXPECT_EQ(EfivarfsVariableName("Boot-0001-" + g, g), "Boot-0001");  // dashes in the name stay
    EXPECT_EQ(EfivarfsVariableName("db-d719b2cb-3d3a-4596-a3bc-dad00e67656f", g), std::nullopt);
    EXPECT_EQ(EfivarfsVariableName("-" + g, g), std::nullopt);
    EXPECT_EQ(EfivarfsVariableName(g, g), std::nullopt);
    EXPECT_EQ(EfivarfsVariableName("BootOrder_" + g, g), std::nullopt);
}

TEST(EfivarfsFormat, AttributesBeforeTheBytesLittleEndian) {
    const std::string bootNext("\x07\x00\x00\x00\x01\x00", 6);  // NV+BS+RT, BootNext = 1
    EXPECT_EQ(EfivarfsWriteBytes({7, std::string("\x01\x00", 2)}), bootNext);
    const auto v = ParseEfivarfsFile(bootNext);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->attributes, 7u);
    EXPECT_EQ(v->bytes, std::string("\x01\x00", 2));
    const auto wide = ParseEfivarfsFile(std::string("\x27\x00\x00\x80", 4));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->attributes, 0x80000027u);
    EXPECT_EQ(wide->bytes, "");
    EXPECT_EQ(ParseEfivarfsFile(std::string("\x07\x00\x00", 3)), std::nullopt);
}

}  // namespace
}  // namespace qw::boottime
