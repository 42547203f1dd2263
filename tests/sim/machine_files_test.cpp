// The machine folder's own files: a damaged one is an error naming the file and the key,
// read before anything changes; a new machine never merges with an old one; the store
// reads in linear time.
#include <gtest/gtest.h>

#include <ctime>

#include "boot_fixture.h"
#include "platform/sim/bcd_editor.h"
#include "platform/sim/bcd_store.h"
#include "platform/sim/boot_state.h"

namespace qw {
namespace {

namespace fs = std::filesystem;

const char* const kXp = R"({"windows":{"major":5,"minor":1},"environment":{"SystemDrive":"C:"},
    "disks":[{"partitions":[{"letter":"C"}]}]})";

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string OpenError(const fs::path& dir) {
    try {
        sim::SimMachine::Open(dir);
    } catch (const sim::MachineError& e) {
        return e.what();
    }
    return "<opened>";
}

TEST(MachineFiles, ADamagedFileIsNamedWithItsKeyBeforeAnythingChanges) {
    struct Case {
        const char* file;
        std::string text;
        const char* problem;
    } cases[] = {
        {"attributes.json", R"({"volumes/disk0p1/ntldr": "RHS"})",
         "attributes.json: \"volumes/disk0p1/ntldr\" must be attribute bits"},
        {"attributes.json", R"({"volumes/disk0p1/ntldr": 1e300})",
         "attributes.json: \"volumes/disk0p1/ntldr\" must be"},
        {"attributes.json", R"({"x": 4294967296})", "attributes.json: \"x\" must be"},
        {"attributes.json", "[1]", "attributes.json: not valid JSON"},
        {"attributes.json", "{", "attributes.json: not valid JSON"},
        {"attributes.json", std::string(100000, '['), "attributes.json: not valid JSON (nested too deeply)"},
        {"access.json", R"({"volumes/disk0p1/nvldr": 1})",
         "access.json: \"volumes/disk0p1/nvldr\" must be an access list"},
        {"access.json",
         R"({"k": {"owner": "S-1-5-32-544", "protected": true, "entries": [{"trustee": "S-1-5-18", "rights": -1,
             "allowed": true, "inherited": false}]}})",
         "access.json: \"k\" has an entry that is not"},
        {"access.json", "[1]", "access.json: not valid JSON"},
        {"access.json", std::string(100000, '['), "access.json: not valid JSON (nested too deeply)"},
        {"state.json", R"({"temp_letters": {"Z": 5}})", "state.json: temp_letters: \"Z\" must be a drive letter"},
        {"state.json", R"({"temp_letters": {"ZZ": "\\Device\\Harddisk0\\Partition1"}})",
         "state.json: temp_letters: \"ZZ\""},
        {"state.json", R"({"temp_letters": []})", "state.json: temp_letters must be an object"},
        {"state.json", R"({"values": {"last_boot": 1}})", "state.json: values: \"last_boot\" must be a text"},
        {"state.json", "{\"values\":" + std::string(100000, '{'), "state.json: not valid JSON (nested too deeply)"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(kXp);
        auto& m = pc.machine();
        m.DefineTempLetter('Z', "\\Device\\Harddisk0\\Partition1");
        const std::string state = sim::ReadHostFile(m.dir() / "state.json");
        WriteText(m.dir() / c.file, c.text);
        const std::string error = OpenError(m.dir());
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.text.substr(0, 80) << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        if (std::string(c.file) == "attributes.json") {
            EXPECT_EQ(sim::ReadHostFile(m.dir() / "state.json"), state) << "the letters are still there";
        }
    }
}

TEST(MachineFiles, ANewMachineNeedsANewOrEmptyFolderAndFailsWithoutTrace) {
    test::TempDir dir;
    const auto profile = dir.path() / "xp.json";
    WriteText(profile, kXp);
    const auto old = sim::SimMachine::Create(profile, dir.path() / "pc");
    WriteText(old.dir() / "volumes" / "disk0p1" / "Ghost.ba_", "staged");
    try {
        sim::SimMachine::Create(profile, dir.path() / "pc");
        ADD_FAILURE() << "merged into the old machine";
    } catch (const sim::MachineError& e) {
        EXPECT_NE(std::string(e.what()).find("pc: not empty"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(old.dir() / "volumes" / "disk0p1" / "Ghost.ba_")) << "the old machine is left alone";

    fs::create_directories(dir.path() / "empty");
    EXPECT_NO_THROW(sim::SimMachine::Create(profile, dir.path() / "empty" / ""));
    EXPECT_TRUE(fs::exists(dir.path() / "empty" / "machine.json"));

    // Fails late (attributes of a file that is not there): no folder is left behind.
    WriteText(profile, R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],
        "files":{"C:\\a.txt":"x"},"attributes":{"C:\\b.txt":"H"}})");
    EXPECT_THROW(sim::SimMachine::Create(profile, dir.path() / "half"), sim::MachineError);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"empty", "pc", "xp.json"}));
}

TEST(MachineFiles, AStoreOfManyElementsAndEntriesReadsInLinearTime) {
    // Quadratic reading took 8 s for ten thousand elements; linear takes about one here,
    // unoptimised and under the sanitizers.
    bcd::BcdStore store;
    bcd::BcdObject mgr;
    mgr.id = bcd::kBootMgrId;
    mgr.application = "bootmgr";
    for (int i = 0; i < 20000; ++i) mgr.elements.emplace_back("custom:" + std::to_string(i), "x");
    for (int i = 0; i < 10000; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012d}", i);
        mgr.displayOrder.push_back(id);
        store.objects.push_back({id, "osloader", {{"description", "entry"}}, {}});
    }
    store.objects.insert(store.objects.begin(), mgr);
    const std::string text = store.Serialize();
    test::TempMachine pc(R"({"windows":{"major":6,"minor":1},"environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"letter":"C"}]}]})");
    WriteText(sim::PathInVolume(pc.machine().VolumeFolder(test::Volume(pc.machine(), "disk0p1")), "\\Boot\\BCD"), text);

    // Processor time of this process, so that other work on the machine does not count.
    const std::clock_t start = std::clock();
    const auto parsed = bcd::BcdStore::Parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->BootManager()->elements.size(), 20000u);
    EXPECT_EQ(sim::BootConfigLines(pc.machine()).size(), 2u + 2 * 10000u);
    EXPECT_FALSE(sim::DescribeMachine(pc.machine()).empty());
    EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 10.0);
}

}  // namespace
}  // namespace qw
