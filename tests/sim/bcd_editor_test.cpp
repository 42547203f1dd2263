// The boot configuration editor on the store model: each command line the staging issues,
// its effect on the store, and the malformed or failing ones that change nothing.
#include "platform/sim/bcd_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace qw::bcd {
namespace {

// RunBcdEdit takes a whole command line, program name included, so the quoted path has to come
// first and is split off like any other argument.
const char* const kEditor = "\"C:\\Users\\u\\AppData\\Local\\Temp\\BCDEdit.exe\"";
// The entry already in the store; MemoryHost also names it as the running one, so {current} stands
// for it.
const std::string kWin = "{11111111-2222-3333-4444-555555555555}";
const std::string kOneShot = "{B3CA8E0F-B903-4D4D-BB12-69359F196E93}";
// Differs from kOneShot in the last digit alone, so a lookup that compared less than the full id
// would mix the two up.
const std::string kRestore = "{B3CA8E0F-B903-4D4D-BB12-69359F196E95}";

// An in-memory system store and files, with the partition names of a PC whose C: is
// \Device\HarddiskVolume2 and whose unlettered first partition is volume 1.
class MemoryHost : public BcdEditorHost {
public:
    // Empty means that the PC has no store to read, which is different from a store whose text
    // does not parse.
    std::optional<std::string> store;
    // Keyed by the exact path text, so a test must read a file back with the same spelling the
    // command used.
    std::map<std::string, std::string> files;
    // Makes WriteFile fail while the store itself can still be written, to test a failed export
    // separately.
    bool refuseFiles = false;

    std::optional<std::string> ReadSystemStore() override { return store; }
    // Replaces the whole text and always succeeds, so a command that writes twice leaves its last
    // version.
    bool WriteSystemStore(const std::string& text) override {
        store = text;
        return true;
    }
    bool WriteFile(const std::string& path, const std::string& bytes) override {
        if (refuseFiles) return false;
        files[path] = bytes;
        return true;
    }
    // A path never written gives nullopt, which is how an import of a missing copy fails.
    std::optional<std::string> ReadFile(const std::string& path) override {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    // Gives one device name for several spellings of a partition: C:, HarddiskVolume2 and
    // Harddisk0\Partition2 all become \Device\HarddiskVolume2. Names outside this short list give
    // nullopt, so a command naming Harddisk3 has to fail. Matching is exact, including case.
    std::optional<std::string> PartitionDevice(const std::string& name) override {
        if (name == "C:" || name == "\\Device\\HarddiskVolume2" || name == "\\Device\\Harddisk0\\Partition2")
            return std::string("\\Device\\HarddiskVolume2");
        if (name == "\\Device\\HarddiskVolume1" || name == "\\Device\\Harddisk0\\Partition1")
            return std::string("\\Device\\HarddiskVolume1");
        return std::nullopt;
    }
    // Ignores the store it is given, so {current} means kWin even after the default has moved to
    // another entry.
    std::string CurrentEntryId(const BcdStore&) override { return kWin; }
};

// Builds the smallest store the tests need: a boot manager whose menu lists one entry, and that
// Windows entry. The manager's display order is the last part of its initializer, apart from the
// named elements. Each call returns a fresh value, so a test can change its copy freely.
BcdStore WindowsStore() {
    BcdStore s;
    BcdObject mgr{kBootMgrId, "bootmgr", {}, {kWin}};
    mgr.SetElement("device", "partition=\\Device\\HarddiskVolume1");
    mgr.SetElement("description", "Windows Boot Manager");
    mgr.SetElement("default", kWin);
    mgr.SetElement("timeout", "30");
    BcdObject win{kWin, "osloader", {}, {}};
    win.SetElement("description", "Windows 7");
    win.SetElement("osdevice", "partition=\\Device\\HarddiskVolume2");
    s.objects = {mgr, win};
    return s;
}

std::string Cmd(const std::string& args) { return std::string(kEditor) + " " + args; }

// Runs the commands as one session on a single host, so the order of the rows matters: each starts
// from the store the last one left, and the export must come first for the final import to restore
// the starting state. After each command the store is parsed again from its saved text, so a
// change that was not written back is not seen.
TEST(BcdEditor, StagingCommandsTakeEffectInTurn) {
    MemoryHost host;
    host.store = WindowsStore().Serialize();
    // A parsed copy taken before the first command, compared later by serializing both sides.
    const BcdStore before = *BcdStore::Parse(*host.store);
    using Check = std::function<void(const BcdStore&)>;
    // The check gets the store as it stands just after its own command; those that also need the
    // files or the starting state capture them by reference.
    struct Step {
        std::string args;
        Check check;
    } steps[] = {
        {"/export Z:\\Boot\\BCD_",
         [&](const BcdStore&) {
             // Fatal checks in a lambda leave that lambda alone, so the outer loop still runs the
             // steps that follow.
             ASSERT_TRUE(host.files.count("Z:\\Boot\\BCD_"));
             // Compares what the export means, not its exact bytes, by parsing it and serializing
             // it again.
             EXPECT_EQ(BcdStore::Parse(host.files["Z:\\Boot\\BCD_"])->Serialize(), before.Serialize());
         }},
        {"/create " + kOneShot + " /d \"青苇一键重装系统\" /application bootsector",
         [](const BcdStore& s) {
             ASSERT_TRUE(s.Find(kOneShot));
             EXPECT_EQ(s.Find(kOneShot)->application, "bootsector");
             EXPECT_EQ(s.Find(kOneShot)->Element("description"), "青苇一键重装系统");
             // Creating an entry and listing it are separate commands; the display order changes
             // only with /displayorder.
             EXPECT_EQ(s.BootManager()->displayOrder, std::vector<std::string>{kWin}) << "not in the menu yet";
         }},
        {"/set " + kOneShot + " path \\nvldr.mbr",
         [](const BcdStore& s) { EXPECT_EQ(s.Find(kOneShot)->Element("path"), "\\nvldr.mbr"); }},
        {"/displayorder " + kOneShot + " /addlast",
         [](const BcdStore& s) {
             EXPECT_EQ(s.BootManager()->displayOrder, (std::vector<std::string>{kWin, kOneShot}));
         }},
        {"/timeout 3", [](const BcdStore& s) { EXPECT_EQ(s.BootManager()->Element("timeout"), "3"); }},
        {"/default " + kOneShot, [](const BcdStore& s) { EXPECT_EQ(s.BootManager()->Element("default"), kOneShot); }},
        {"/set " + kOneShot + " device partition=\\Device\\Harddisk0\\Partition1",
         [](const BcdStore& s) {
             // The host turns Harddisk0\Partition1 into HarddiskVolume1, and that resolved name is
             // what the store keeps.
             EXPECT_EQ(s.Find(kOneShot)->Element("device"), "partition=\\Device\\HarddiskVolume1")
                 << "kept as the partition's volume, not the name it was given by";
         }},
        {"/create " + kRestore + " /d \"青苇一键还原系统\" /application bootsector",
         [](const BcdStore& s) { EXPECT_TRUE(s.Find(kRestore)); }},
        {"/displayorder " + kRestore + " /addlast",
         [](const BcdStore& s) {
             EXPECT_EQ(s.BootManager()->displayOrder, (std::vector<std::string>{kWin, kOneShot, kRestore}));
         }},
        {"/displayorder " + kOneShot + " /addlast",
         [](const BcdStore& s) {
             // The order was Windows, one-shot, restore. Adding the one-shot again takes it out of
             // the middle and puts it last: Windows, restore, one-shot.
             EXPECT_EQ(s.BootManager()->displayOrder, (std::vector<std::string>{kWin, kRestore, kOneShot}))
                 << "a listed entry moves to the end, never twice";
         }},
        {"/set {b3ca8e0f-b903-4d4d-bb12-69359f196e95} device partition=C:",
         [](const BcdStore& s) {
             // The command spells the id in lower case while kRestore is in upper case, and it
             // must still find the same object. C: is resolved to its volume on the way.
             EXPECT_EQ(s.Find(kRestore)->Element("device"), "partition=\\Device\\HarddiskVolume2") << "ids ignore case";
         }},
        {"/default {current}", [](const BcdStore& s) { EXPECT_EQ(s.BootManager()->Element("default"), kWin); }},
        {"/delete " + kOneShot,
         [](const BcdStore& s) {
             EXPECT_FALSE(s.Find(kOneShot));
             // Deleting an entry also takes it off the menu, so the display order keeps no id
             // without an object. The default went back to Windows one step earlier, so it does
             // not point at the deleted entry.
             EXPECT_EQ(s.BootManager()->displayOrder, (std::vector<std::string>{kWin, kRestore}));
         }},
        {"/import Z:\\Boot\\BCD_",
         [&](const BcdStore& s) { EXPECT_EQ(s.Serialize(), before.Serialize()) << "the exported copy is back"; }},
    };
    for (const auto& step : steps) {
        const BcdResult r = RunBcdEdit(Cmd(step.args), host);
        EXPECT_EQ(r.exitCode, 0u) << step.args << ": " << r.output;
        step.check(*BcdStore::Parse(*host.store));
    }
}

// Gives each command line its own fresh host, so no row depends on another. A /displayorder for
// the one-shot id therefore fails although its syntax is right: nothing has created that entry in
// this store.
TEST(BcdEditor, MalformedOrFailingCommandsExitWithOneAndChangeNothing) {
    const char* const cases[] = {
        "/timeout ",  // an empty menu time from the backup page
        "/timeout",
        "/timeout 3x",
        "/timeout -1",
        "/timeout 3 4",
        "/default {B3CA8E0F-B903-4D4D-BB12-69359F196E99}",
        "/default",
        "/default {bootmgr}",
        "/set {B3CA8E0F-B903-4D4D-BB12-69359F196E99} path \\nvldr.mbr",  // no such entry
        "/set {11111111-2222-3333-4444-555555555555} path",
        "/set {11111111-2222-3333-4444-555555555555} colour blue",
        "/set {11111111-2222-3333-4444-555555555555} device Z:",
        "/set {11111111-2222-3333-4444-555555555555} device partition=\\Device\\Harddisk3\\Partition1",
        "/set {11111111-2222-3333-4444-555555555555} timeout 3",  // only the boot manager has one
        "/create {11111111-2222-3333-4444-555555555555} /d \"again\" /application bootsector",  // exists
        "/create {bootmgr} /d \"x\" /application bootsector",
        "/create {not-a-guid} /d \"x\" /application bootsector",
        "/create {B3CA8E0F-B903-4D4D-BB12-69359F196E93} /application bootsector",
        "/create {B3CA8E0F-B903-4D4D-BB12-69359F196E93} /d \"x\" /application floppy",
        "/create {B3CA8E0F-B903-4D4D-BB12-69359F196E93} /d",
        "/displayorder {B3CA8E0F-B903-4D4D-BB12-69359F196E93} /addlast",  // not created
        "/displayorder /addlast",
        "/displayorder {11111111-2222-3333-4444-555555555555} /addlast /addfirst",
        "/delete {bootmgr} /f",
        "/export",
        "/import",
        "/import Z:\\Boot\\missing",  // no such copy
        "/frobnicate",
        "/set {11111111-2222-3333-4444-555555555555} description \xFF",  // no UTF-8
        "/set {11111111-2222-3333-4444-555555555555} description \xC0\xAF",  // overlong
        "/set {11111111-2222-3333-4444-555555555555} description \xED\xA0\x80",  // a surrogate
    };
    for (const char* args : cases) {
        MemoryHost host;
        host.store = WindowsStore().Serialize();
        const std::string before = *host.store;
        const BcdResult r = RunBcdEdit(Cmd(args), host);
        EXPECT_EQ(r.exitCode, 1u) << args;
        // A failure has to say something, not just return its code.
        EXPECT_FALSE(r.output.empty()) << args;
        // Compares the raw text, so even rewriting the same content in another layout would count
        // as a change.
        EXPECT_EQ(*host.store, before) << args;
        // No row may leave a file behind, which covers an export that has no path.
        EXPECT_TRUE(host.files.empty()) << args;
    }
}

// Covers a store that is absent, one that is JSON but not a store, and one that is not JSON. An
// export needs a readable store just as a change does.
TEST(BcdEditor, WithoutAReadableStoreEveryCommandFails) {
    for (const std::optional<std::string>& store :
         {std::optional<std::string>(), std::optional<std::string>("{}"), std::optional<std::string>("not json")}) {
        MemoryHost host;
        host.store = store;
        EXPECT_EQ(RunBcdEdit(Cmd("/export C:\\Boot\\BCD_"), host).exitCode, 1u);
        EXPECT_EQ(RunBcdEdit(Cmd("/timeout 3"), host).exitCode, 1u);
        EXPECT_TRUE(host.files.empty());
        // An absent store must stay absent: a failed command does not create one, and text that
        // does not parse is left as it was.
        EXPECT_EQ(host.store, store);
    }
    // This store is readable, so the refused write is the one reason left for the export to fail.
    MemoryHost refusing;
    refusing.store = WindowsStore().Serialize();
    refusing.refuseFiles = true;
    EXPECT_EQ(RunBcdEdit(Cmd("/export C:\\Boot\\BCD_"), refusing).exitCode, 1u) << "an export that cannot be written";
}

// The store holds the full id of the Windows entry, but the listing shows {current} wherever that
// id is the running one, both for the default and in the display order.
TEST(BcdEditor, EnumListsTheStoreWithTheRunningEntryAsCurrent) {
    MemoryHost host;
    host.store = WindowsStore().Serialize();
    const BcdResult r = RunBcdEdit(Cmd("/enum"), host);
    EXPECT_EQ(r.exitCode, 0u);
    // The rule under the heading is as long as the heading, 20 characters, and values start after
    // a label column 24 wide: "identifier" has 10 letters and 14 spaces.
    EXPECT_NE(r.output.find("Windows Boot Manager\n--------------------\nidentifier              {bootmgr}\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("default                 {current}\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("displayorder            {current}\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("description             Windows 7\n"), std::string::npos) << r.output;
}

// Backslashes count as escapes only in front of a quote. In the third row a\b stays as it is, the
// two before a closing quote become one and the quote still closes, and \" gives a plain quote
// inside the argument. Runs of blanks separate once, trailing blanks add nothing, and "" is kept
// as an empty argument.
TEST(BcdEditor, ArgumentsSplitAsWindowsProgramsSplitThem) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"\"C:\\Temp\\BCDEdit.exe\" /d \"two words\" x", {"C:\\Temp\\BCDEdit.exe", "/d", "two words", "x"}},
        {"bcdedit.exe  /timeout   3 ", {"bcdedit.exe", "/timeout", "3"}},
        {"p a\\b \"c\\\\\" \"d\\\"e\"", {"p", "a\\b", "c\\", "d\"e"}},
        {"p \"\"", {"p", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitArguments(c.line), c.args) << c.line;
}

// Valid JSON is not enough: the rows include a missing or different qwsim_bcd number, an object
// without an application, {bootmgr} with the wrong application, two boot managers, and an element
// with a name but no value.
TEST(BcdStore, ParseRejectsWhatIsNoStore) {
    const char* const cases[] = {
        "",
        "[]",
        "{\"objects\": []}",
        "{\"qwsim_bcd\": 2, \"objects\": []}",
        "{\"qwsim_bcd\": 1, \"objects\": [{\"id\": \"{bootmgr}\"}]}",
        "{\"qwsim_bcd\": 1, \"objects\": [{\"id\": \"{bootmgr}\", \"application\": \"osloader\"}]}",
        ("{\"qwsim_bcd\": 1, \"objects\": [{\"id\": \"{bootmgr}\", \"application\": \"bootmgr\"},"
         " {\"id\": \"{9DEA862C-5CDD-4E70-ACC1-F32B344D4795}\", \"application\": \"bootmgr\"}]}"),
        "{\"qwsim_bcd\": 1, \"objects\": [{\"id\": \"{x}\", \"application\": \"osloader\", \"elements\": [[\"a\"]]}]}",
    };
    for (const char* c : cases) {
        // Declared inside the loop so that it starts empty, and a reason left by one row cannot
        // pass for the next. The other tests call Parse without it, so it is optional.
        std::string why;
        EXPECT_FALSE(BcdStore::Parse(c, &why)) << c;
        EXPECT_FALSE(why.empty()) << c;
    }
    const BcdStore s = WindowsStore();
    // Saving a parsed store gives the same text again; the tests that compare stores by their
    // serialized form rely on this.
    EXPECT_EQ(BcdStore::Parse(s.Serialize())->Serialize(), s.Serialize());
}

}  // namespace
}  // namespace qw::bcd
