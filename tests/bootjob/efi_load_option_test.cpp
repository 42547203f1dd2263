// Firmware boot entries' bytes: an EFI_LOAD_OPTION written out by hand as the UEFI layout
// gives it, both ways, and bytes that are no load option.
#include "bootjob/efi_load_option.h"

#include <gtest/gtest.h>

namespace qw::bootjob {
namespace {

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out + std::string(2, '\0');
}

// Windows Boot Manager on partition 1 (LBA 2048, 204800 sectors) of GUID
// 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9, followed by the optional data Windows puts there.
const std::string kDescription = Utf16("Windows Boot Manager");
const std::string kHardDrive = std::string("\x04\x01\x2a\x00", 4) +               // media, hard drive, 42 bytes
                               std::string("\x01\x00\x00\x00", 4) +               // partition number 1
                               std::string("\x00\x08\x00\x00\x00\x00\x00\x00", 8) +  // start 2048
                               std::string("\x00\x20\x03\x00\x00\x00\x00\x00", 8) +  // size 204800
                               "\x3d\x2c\x1b\x0a\x5f\x4e\x71\x60\x82\x93\xa4\xb5\xc6\xd7\xe8\xf9" +
                               std::string("\x02\x02", 2);                        // GPT, GUID signature
const std::string kPath = Utf16("\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
const std::string kFileNode = std::string("\x04\x04", 2) + std::string(1, static_cast<char>(4 + kPath.size())) +
                              std::string(1, '\0') + kPath;
const std::string kEnd("\x7f\xff\x04\x00", 4);
const std::string kDevicePath = kHardDrive + kFileNode + kEnd;
const std::string kOption = std::string("\x01\x00\x00\x00", 4) +
                            std::string(1, static_cast<char>(kDevicePath.size())) + std::string(1, '\0') +
                            kDescription + kDevicePath;
const std::string kWindowsData("WINDOWS\0\x01\0\0\0\x88\0\0\0", 16);

EfiLoadOption WindowsBootManager() {
    EfiLoadOption o;
    o.description = "Windows Boot Manager";
    o.partitionNumber = 1;
    o.startLba = 2048;
    o.sizeLba = 204800;
    o.partitionGuid = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    o.filePath = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
    o.hasHardDrive = true;
    return o;
}

void ExpectSame(const EfiLoadOption& a, const EfiLoadOption& b) {
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.partitionNumber, b.partitionNumber);
    EXPECT_EQ(a.startLba, b.startLba);
    EXPECT_EQ(a.sizeLba, b.sizeLba);
    EXPECT_EQ(a.partitionGuid, b.partitionGuid);
    EXPECT_EQ(a.filePath, b.filePath);
    EXPECT_EQ(a.hasHardDrive, b.hasHardDrive);
}

TEST(EfiLoadOption, WindowsBootManagersEntryReadsAndWritesAsTheLayoutGivesIt) {
    EXPECT_EQ(EncodeLoadOption(WindowsBootManager()), kOption);
    const auto read = DecodeLoadOption(kOption + kWindowsData);
    ASSERT_TRUE(read);
    ExpectSame(*read, WindowsBootManager());
}

TEST(EfiLoadOption, OurEntriesRoundTrip) {
    EfiLoadOption o = WindowsBootManager();
    o.description = "青苇一键重装系统";
    o.filePath = "\\EFI\\qingwei\\once\\shimx64.efi";
    o.startLba = 0x1'0000'0800ull;  // past 2 TiB: the upper half of the 64-bit fields
    o.partitionNumber = 12;
    const auto read = DecodeLoadOption(EncodeLoadOption(o));
    ASSERT_TRUE(read);
    ExpectSame(*read, o);
    o.description = "\xF0\x9F\x98\x80 outside the BMP";
    ASSERT_TRUE(DecodeLoadOption(EncodeLoadOption(o)));
    EXPECT_EQ(DecodeLoadOption(EncodeLoadOption(o))->description, o.description);
}

TEST(EfiLoadOption, AnotherDevicePathReadsWithoutAHardDrive) {
    // PCI(1F,2) then the file: a path some firmwares write for a removable medium.
    const std::string pci("\x01\x01\x06\x00\x02\x1f", 6);
    const std::string dp = pci + kFileNode + kEnd;
    const std::string bytes = std::string("\x01\x00\x00\x00", 4) + std::string(1, static_cast<char>(dp.size())) +
                              std::string(1, '\0') + kDescription + dp;
    const auto read = DecodeLoadOption(bytes);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->hasHardDrive);
    EXPECT_EQ(read->filePath, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
}

TEST(EfiLoadOption, BytesThatAreNoLoadOptionAreRefused) {
    const auto withList = [](const std::string& description, const std::string& dp, size_t length) {
        return std::string("\x01\x00\x00\x00", 4) + std::string(1, static_cast<char>(length & 0xFF)) +
               std::string(1, static_cast<char>(length >> 8)) + description + dp;
    };
    std::string shortHardDrive = kHardDrive;
    shortHardDrive[2] = 40;
    shortHardDrive.resize(40);
    std::string oddFile = kFileNode;
    oddFile[2] = static_cast<char>(kFileNode.size() - 1);
    oddFile.pop_back();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", kOption.substr(0, 5)},
        {"cut in the device path", kOption.substr(0, kOption.size() - 1)},
        {"a description without its NUL", withList(kDescription.substr(0, kDescription.size() - 2), "", 0)},
        {"a lone surrogate", withList(std::string("\x00\xd8\x00\x00", 4), kDevicePath, kDevicePath.size())},
        {"a list longer than the bytes", withList(kDescription, kDevicePath, kDevicePath.size() + 2)},
        {"no end node", withList(kDescription, kHardDrive + kFileNode, kHardDrive.size() + kFileNode.size())},
        {"a node shorter than its header", withList(kDescription, std::string("\x04\x04\x02\x00", 4) + kEnd, 8)},
        {"a node past the list", withList(kDescription, std::string("\x04\x04\x40\x00", 4) + kEnd, 8)},
        {"a hard drive of the wrong size", withList(kDescription, shortHardDrive + kEnd, shortHardDrive.size() + 4)},
        {"a file path of half a character", withList(kDescription, oddFile + kEnd, oddFile.size() + 4)},
    };
    for (const auto& c : cases) EXPECT_FALSE(DecodeLoadOption(c.bytes)) << c.what;
}

TEST(EfiLoadOption, NoBytesForTextThatCannotBeWritten) {
    EfiLoadOption o = WindowsBootManager();
    o.partitionGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";  // GUID text is lower case
    EXPECT_EQ(EncodeLoadOption(o), "");
    o = WindowsBootManager();
    o.description = "bad \xC0 byte";
    EXPECT_EQ(EncodeLoadOption(o), "");
}

TEST(EfiLoadOption, VariableNamesListsAndPaths) {
    EXPECT_EQ(BootVariableName(0), "Boot0000");
    EXPECT_EQ(BootVariableName(0xBEEF), "BootBEEF");
    EXPECT_EQ(BootVariableNumber("Boot00A1"), uint16_t{0xA1});
    for (const char* no : {"Boot00a1", "Boot001", "Boot00001", "BootOrder", "Driver0001", "boot0001"})
        EXPECT_FALSE(BootVariableNumber(no)) << no;
    EXPECT_EQ(EncodeUint16List({1, 0x1234}), std::string("\x01\x00\x34\x12", 4));
    EXPECT_EQ(DecodeUint16List(std::string("\x01\x00\x34\x12", 4)), (std::vector<uint16_t>{1, 0x1234}));
    EXPECT_FALSE(DecodeUint16List("abc"));
    EXPECT_EQ(DecodeUint16List(""), std::vector<uint16_t>{});
    EXPECT_TRUE(SameEfiPath("\\EFI\\qingwei\\once\\shimx64.efi", "/efi/QINGWEI/once/SHIMX64.EFI"));
    EXPECT_FALSE(SameEfiPath("\\EFI\\qingwei\\once\\shimx64.efi", "\\EFI\\qingwei\\rv\\shimx64.efi"));
    EXPECT_FALSE(SameEfiPath("\\EFI\\qingwei\\once\\shimx64.efi", "\\EFI\\qingwei\\once\\shimx64.efi2"));
}

}  // namespace
}  // namespace qw::bootjob
