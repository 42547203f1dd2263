// The registry hive reader on a small crafted hive, the drive letters it yields, and its
// behaviour on damaged copies.
#include "boottime/regf.h"

#include <gtest/gtest.h>

#include "boottime/windows_letters.h"

namespace qw::boottime {
namespace {

// Builds a hive: the base block, one bin, cells appended in order.
class HiveBuilder {
public:
    HiveBuilder() {
        bytes_ = std::string(4096, '\0');
        bytes_.replace(0, 4, "regf");
        bin_ = "hbin" + std::string(28, '\0');
    }
    // Appends a cell and returns its offset in the bins.
    uint32_t Cell(const std::string& data) {
        std::string c = data;
        while ((c.size() + 4) % 8) c += '\0';
        const uint32_t at = static_cast<uint32_t>(bin_.size());
        bin_ += Le(static_cast<uint32_t>(-static_cast<int32_t>(c.size() + 4)), 4) + c;
        return at;
    }
    uint32_t Key(const std::string& name, uint32_t subkeys, uint32_t subkeyList, uint32_t values, uint32_t valueList) {
        std::string nk(0x4C, '\0');
        nk.replace(0, 2, "nk");
        nk.replace(2, 2, Le(0x20, 2));
        nk.replace(0x14, 4, Le(subkeys, 4));
        nk.replace(0x1C, 4, Le(subkeyList, 4));
        nk.replace(0x24, 4, Le(values, 4));
        nk.replace(0x28, 4, Le(valueList, 4));
        nk.replace(0x48, 2, Le(static_cast<uint32_t>(name.size()), 2));
        return Cell(nk + name);
    }
    uint32_t Value(const std::string& name, bool asciiName, uint32_t type, const std::string& data) {
        std::string raw = name;
        if (!asciiName) {
            raw.clear();
            for (char c : name) raw += std::string(1, c) + '\0';
        }
        std::string vk(0x14, '\0');
        vk.replace(0, 2, "vk");
        vk.replace(2, 2, Le(static_cast<uint32_t>(raw.size()), 2));
        if (data.size() <= 4) {
            vk.replace(4, 4, Le(0x80000000u | static_cast<uint32_t>(data.size()), 4));
            vk.replace(8, data.size(), data);
        } else {
            vk.replace(4, 4, Le(static_cast<uint32_t>(data.size()), 4));
            vk.replace(8, 4, Le(Cell(data), 4));
        }
        vk.replace(0x0C, 4, Le(type, 4));
        vk.replace(0x10, 2, Le(asciiName ? 1 : 0, 2));
        return Cell(vk + raw);
    }
    std::string Finish(uint32_t root) {
        bytes_.replace(0x24, 4, Le(root, 4));
        while (bin_.size() % 4096) bin_ += '\0';
        bin_.replace(8, 4, Le(static_cast<uint32_t>(bin_.size()), 4));
        return bytes_ + bin_;
    }
    static std::string Le(uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    }

private:
    std::string bytes_, bin_;
};

// A SYSTEM hive: ROOT with ControlSet001 and MountedDevices (in an "lh" list).
std::string SystemHive() {
    HiveBuilder h;
    std::string gpt = "DMIO:ID:";
    for (int b = 0; b < 16; ++b) gpt += static_cast<char>(0x30 + b);
    const uint32_t values[] = {
        h.Value("\\DosDevices\\C:", false, 3, HiveBuilder::Le(0xCAFE0001u, 4) + HiveBuilder::Le(1048576, 4) + std::string(4, '\0')),
        h.Value("\\DosDevices\\D:", true, 3, HiveBuilder::Le(0xCAFE0001u, 4) + HiveBuilder::Le(210763776, 4) + std::string(4, '\0')),
        h.Value("\\DosDevices\\G:", false, 3, gpt),
        h.Value("\\DosDevices\\H:", false, 3, HiveBuilder::Le(0x0BADu, 4) + std::string(8, '\0')),  // no such disk
        h.Value("\\??\\Volume{1}", false, 3, HiveBuilder::Le(0xCAFE0001u, 4) + std::string(8, '\0')),
        h.Value("Tiny", true, 4, "abcd"),
    };
    std::string list;
    for (uint32_t v : values) list += HiveBuilder::Le(v, 4);
    const uint32_t valueList = h.Cell(list);
    const uint32_t mounted = h.Key("MountedDevices", 0, 0xFFFFFFFF, 6, valueList);
    const uint32_t control = h.Key("ControlSet001", 0, 0xFFFFFFFF, 0, 0xFFFFFFFF);
    const uint32_t sub = h.Cell("lh" + HiveBuilder::Le(2, 2) + HiveBuilder::Le(control, 4) + "hash" +
                                HiveBuilder::Le(mounted, 4) + "hash");
    return h.Finish(h.Key("ROOT", 2, sub, 0, 0xFFFFFFFF));
}

TEST(RegistryHive, ReadsTheValuesOfAKey) {
    const std::string hive = SystemHive();
    const auto values = ReadHiveKeyValues(hive, "mounteddevices");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 6u);
    EXPECT_EQ((*values)[0].name, "\\DosDevices\\C:");
    EXPECT_EQ((*values)[0].data.size(), 12u);
    EXPECT_EQ((*values)[1].name, "\\DosDevices\\D:");
    EXPECT_EQ((*values)[5].data, "abcd");
    EXPECT_EQ((*values)[5].type, 4u);
    EXPECT_TRUE(ReadHiveKeyValues(hive, "ControlSet001")->empty());
    EXPECT_FALSE(ReadHiveKeyValues(hive, "Select"));
    EXPECT_FALSE(ReadHiveKeyValues(hive, "MountedDevices\\Deeper"));
    EXPECT_FALSE(ReadHiveKeyValues("regf", "MountedDevices"));
}

TEST(RegistryHive, MountedDevicesNameThePartitionsLetters) {
    std::vector<DiskInfo> disks(2);
    disks[0].mbrSignature = 0xCAFE0001u;
    disks[0].partitions.resize(2);
    disks[0].partitions[0].offset = 1048576;
    disks[0].partitions[1].offset = 210763776;
    disks[1].gpt = true;
    disks[1].partitions.resize(2);
    disks[1].partitions[0].gptGuid = "00000000-0000-0000-0000-000000000000";
    const unsigned char guid[16] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                    0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
    disks[1].partitions[1].gptGuid = GuidText(guid);
    const auto letters = LettersFromHive(SystemHive(), disks);
    std::string shown;
    for (const auto& [l, at] : letters) shown += std::string(1, l) + "=" + std::to_string(at.first) + "." + std::to_string(at.second) + " ";
    EXPECT_EQ(shown, "C=0.0 D=0.1 G=1.1 ");
}

// Every cut and every single damaged byte gives an answer or nothing, never a read outside
// the hive (the sanitizer build checks that).
TEST(RegistryHive, DamagedHivesAreRefusedOrReadSafely) {
    const std::string hive = SystemHive();
    for (size_t n = 0; n < hive.size(); n += 7) ReadHiveKeyValues(hive.substr(0, n), "MountedDevices");
    for (size_t at = 0x20; at < 4096 + 1024; ++at) {
        if (at == 0x28) at = 4096;  // the rest of the base block is not read
        for (unsigned char v : {0x00, 0x7F, 0x80, 0xFF}) {
            std::string bad = hive;
            bad[at] = static_cast<char>(v);
            const auto values = ReadHiveKeyValues(bad, "MountedDevices");
            if (values) {
                EXPECT_LE(values->size(), 6u);
            }
        }
    }
}

}  // namespace
}  // namespace qw::boottime
