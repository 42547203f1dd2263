#include "deploy/staging.h"

#include <gtest/gtest.h>

#include <functional>

#include "deploy_fixture.h"
#include "platform/sim/sim_codec.h"
#include "platform/sim/fault_platform.h"

namespace qw {
namespace {

using test::DeployMachine;
namespace text = stage_text;

const char* const kEditor = "\"C:\\Temp\\BCDEdit.exe\"";

// The editor's command lines of one entry, in order.
std::vector<std::string> EditorLines(const std::string& id, const std::string& title, const std::string& loader,
                                     const std::string& seconds, bool makeDefault, const std::string& device) {
    const std::string e = kEditor;
    std::vector<std::string> lines = {
        // Exported into TEMP, then copied into the loader root with the administrators' list.
        e + " /export \"C:\\Temp\\qwbcd.tmp\"",
        e + " /create " + id + " /d \"" + title + "\" /application bootsector",
        e + " /set " + id + " path \\" + loader + ".mbr",
        e + " /displayorder " + id + " /addlast",
        e + " /timeout " + seconds,
    };
    // The default is set last, once the entry is complete.
    lines.push_back(e + " /set " + id + " device partition=" + device);
    if (makeDefault) lines.push_back(e + " /default " + id);
    // The store as the staging left it, for the cancel to compare with.
    lines.push_back(e + " /export \"C:\\Temp\\qwstore.tmp\"");
    return lines;
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kMbrToolDisk0 = {"\"C:\\Temp\\DSPT.EXE\" 0 /mbr /noback /y"};

StageOutcome Reinstall(DeployMachine& pc, const std::string& name = "win7.gho") {
    pc.Write(pc.state.SystemDir + "\\" + name, "image");
    StageContext ctx = pc.Context();
    return StageReinstall(ctx, pc.state.SystemDir, name);
}

StageOutcome Restore(DeployMachine& pc) {
    pc.Write("D:\\Images\\mine.gho", "image");
    pc.state.RestoreImagePath = "D:\\Images\\mine.gho";
    StageContext ctx = pc.Context();
    return StageRestore(ctx);
}

StageOutcome Backup(DeployMachine& pc) {
    StageContext ctx = pc.Context();
    return StageSystemBackup(ctx);
}

StageOutcome Entry(DeployMachine& pc, const std::string& seconds = "12") {
    StageContext ctx = pc.Context();
    return InstallRestoreEntry(ctx, seconds);
}

// --- what each flow runs ---------------------------------------------------------------------

TEST(StagingCommandLines, BcdFamilyWithABootPartition) {
    const std::string device = "\\Device\\Harddisk0\\Partition1";
    struct Case {
        const char* name;
        std::function<StageOutcome(DeployMachine&)> flow;
        std::vector<std::string> lines;
    } cases[] = {
        {"reinstall", [](DeployMachine& pc) { return Reinstall(pc); },
         Plus(EditorLines(kReinstallEntryId, kProductTitle, "nvldr", "3", true, device), kMbrToolDisk0)},
        {"restore", Restore,
         Plus(EditorLines(kReinstallEntryId, kProductTitle, "nvldr", "3", true, device), kMbrToolDisk0)},
        {"backup", Backup, EditorLines(kReinstallEntryId, kProductTitle, "nvldr", "3", true, device)},
        {"restore entry", [](DeployMachine& pc) { return Entry(pc); },
         Plus(EditorLines(kRestoreEntryId, kRestoreTitle, "rvldr", "12", false, device), kMbrToolDisk0)},
        // An empty field means its start value, 5 seconds; the editor refuses an empty /timeout.
        {"restore entry, empty seconds", [](DeployMachine& pc) { return Entry(pc, ""); },
         Plus(EditorLines(kRestoreEntryId, kRestoreTitle, "rvldr", "5", false, device), kMbrToolDisk0)},
    };
    for (const auto& c : cases) {
        DeployMachine pc{test::Win7BootPartitionProfile()};
        const StageOutcome out = c.flow(pc);
        EXPECT_TRUE(out.staged) << c.name << ": " << out.statusText;
        EXPECT_EQ(pc.EventLines("run "), c.lines) << c.name;
        EXPECT_TRUE(pc.machine().TempLetters().empty()) << c.name;
        EXPECT_FALSE(pc.Exists("C:\\Temp\\BCDEdit.exe")) << c.name;
        EXPECT_FALSE(pc.Exists("C:\\Temp\\DSPT.EXE")) << c.name;
    }
}

TEST(StagingCommandLines, BcdFamilyOnPartitionOne) {
    DeployMachine pc{test::Win7OnePartitionProfile()};
    ASSERT_TRUE(Reinstall(pc).staged);
    EXPECT_EQ(pc.EventLines("run "),
              Plus(EditorLines(kReinstallEntryId, kProductTitle, "nvldr", "3", true, "\\Device\\HarddiskVolume1"),
                   kMbrToolDisk0));
    EXPECT_TRUE(pc.Exists("C:\\Boot\\BCD_"));
    for (const char* f : {"C:\\Novari.ima", "C:\\nvldr", "C:\\nvldr.mbr"})
        EXPECT_EQ(pc.Attributes(f), kAttrProtected) << f;
    EXPECT_EQ(
        pc.Read("C:\\Ghost.ba_"),
        pc.StagedJob("Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\QWGhost\\System\\win7.gho:1\",dst=1:1 -fro -crcignore -sure "
        "-rb -fx -afile=\"GHOSTERR.TXT\""));
}

TEST(StagingCommandLines, XpFamilyRunsOnlyTheMbrToolAndWritesBootIni) {
    DeployMachine pc{test::XpProfile()};
    ASSERT_TRUE(Reinstall(pc).staged);
    EXPECT_EQ(pc.EventLines("run "), kMbrToolDisk0);
    EXPECT_EQ(pc.Read("C:\\boot.in_"), test::kXpBootIni);
    const std::string ini = pc.Read("C:\\boot.ini");
    EXPECT_NE(ini.find("timeout=3\r\ndefault=C:\\nvldr\r\n"), std::string::npos) << ini;
    for (const char* f : {"C:\\Novari.ima", "C:\\nvldr", "C:\\Ghost.ba_"}) EXPECT_TRUE(pc.Exists(f)) << f;
    EXPECT_FALSE(pc.Exists("C:\\nvldr.mbr"));
}

TEST(StagingCommandLines, RestoreEntryThenBackupKeepsTheEntryInTheCopies) {
    DeployMachine pc{test::XpProfile()};
    ASSERT_TRUE(Entry(pc, "7").staged);
    ASSERT_TRUE(Backup(pc).staged);
    const std::string copy = pc.Read("C:\\boot.in_");
    EXPECT_NE(copy.find("timeout=7"), std::string::npos) << copy;
    EXPECT_NE(copy.find("C:\\rvldr="), std::string::npos) << copy;
    EXPECT_EQ(pc.Attributes("C:\\Ghost.RV_"), kAttrProtected);
    EXPECT_EQ(pc.Read("C:\\Ghost.ba_"),
              pc.StagedJob("Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"1:2\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
              "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\""));
}

TEST(StagingCommandLines, DiskNumbersAboveNineStayWhole) {
    std::string disks = "[";
    for (int d = 0; d < 10; ++d)
        disks += R"({"partitions": [{"letter": ")" + std::string(1, static_cast<char>('D' + d)) + R"("}]},)";
    disks += R"({"partitions": [{"size_gb": 0.1}, {"letter": "C"}]}])";
    DeployMachine pc{test::Profile(6, disks)};
    pc.Write("D:\\img.gho", "image");
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, "D:", "img.gho").staged);
    EXPECT_TRUE(pc.machine().TempLetters().empty());
    const sim::SimPartition* boot = pc.machine().PartitionOfDevicePath("\\Device\\Harddisk10\\Partition1");
    ASSERT_TRUE(boot);
    EXPECT_EQ(DeployMachine::ReadHost(pc.machine().VolumeFolder(*boot) / "Ghost.ba_"),
              pc.StagedJob("Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\img.gho:1\",dst=1:2 -fro -crcignore -sure -rb -fx "
              "-afile=\"GHOSTERR.TXT\""));
    const auto runs = pc.EventLines("run ");
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(), "\"C:\\Temp\\DSPT.EXE\" 10 /mbr /noback /y");
    EXPECT_EQ(runs.front(), std::string(kEditor) + " /export \"C:\\Temp\\qwbcd.tmp\"");
    EXPECT_TRUE(std::filesystem::is_regular_file(pc.machine().VolumeFolder(*boot) / "Boot" / "BCD_"));
}

// --- refusals: nothing is written --------------------------------------------------------------

struct Refusal {
    const char* name;
    std::string profile;
    std::function<StageOutcome(DeployMachine&)> flow;
    const char* text;
    bool stageFailed;
    std::function<void(DeployMachine&)> prepare = nullptr;
};

TEST(StagingRefusals, NothingIsWrittenAndTheReasonIsShown) {
    const std::string win7 = test::Win7BootPartitionProfile();
    // The images these reinstalls name are written before the snapshot.
    const auto reinstallNamed = [](const std::string& name) {
        return [name](DeployMachine& pc) {
            StageContext ctx = pc.Context();
            return StageReinstall(ctx, pc.state.SystemDir, name);
        };
    };
    const auto withoutStandIns = [](DeployMachine& pc) {
        StageContext ctx = pc.Context();
        ctx.allowStandIns = false;
        return StageReinstall(ctx, pc.state.SystemDir, "a.gho");
    };
    const auto backupTo = [](const std::string& image) {
        return [image](DeployMachine& pc) {
            pc.state.SystemBakImage = image;
            return Backup(pc);
        };
    };
    const Refusal cases[] = {
        {"generation 10, reinstall", test::Profile(10, R"([{"partitions": [{"letter": "C"}, {"letter": "D"}]}])"),
         reinstallNamed("a.gho"), text::kUnsupportedWindows, true},
        {"generation 10, restore entry", test::Profile(10, R"([{"partitions": [{"letter": "C"}, {"letter": "D"}]}])"),
         [](DeployMachine& pc) { return Entry(pc); }, text::kUnsupportedWindows, false},
        {"generation 10, backup", test::Profile(10, R"([{"partitions": [{"letter": "C"}, {"letter": "D"}]}])"), Backup,
         text::kUnsupportedWindows, true},
        {"UEFI", test::Win7OnePartitionProfile("", R"(, "firmware": "uefi")"), reinstallNamed("a.gho"), text::kUefi32Bit,
         true},
        // Windows on ARM runs the program emulated; the next start's tools run on x86 PCs only.
        {"ARM, reinstall", test::Win7OnePartitionProfile("", R"(, "native_architecture": 12)"), reinstallNamed("a.gho"),
         text::kArmPc, true},
        {"ARM, restore entry", test::Win7OnePartitionProfile("", R"(, "native_architecture": 12)"),
         [](DeployMachine& pc) { return Entry(pc); }, text::kArmPc, true},
        {"ARM, backup", test::Win7OnePartitionProfile("", R"(, "native_architecture": 12)"), Backup, text::kArmPc,
         true},
        {"ARM, restore", test::Win7OnePartitionProfile("", R"(, "native_architecture": 12)"),
         [](DeployMachine& pc) {
             pc.state.RestoreImagePath = pc.state.SystemDir + "\\a.gho";
             StageContext ctx = pc.Context();
             return StageRestore(ctx);
         },
         text::kArmPc, true},
        {"ARM, the backup page's early check", test::Win7OnePartitionProfile("", R"(, "native_architecture": 12)"),
         [](DeployMachine& pc) {
             StageContext ctx = pc.Context();
             return SystemBackupEarlyRefusal(ctx).value_or(StageOutcome{});
         },
         text::kArmPc, true},
        {"stand-ins on a real PC", win7, withoutStandIns, text::kStandIns, true},
        {"percent in the path", win7, reinstallNamed("a%PATH%.gho"), text::kBadImagePath, true},
        {"ampersand in the path", win7, reinstallNamed("a&b.gho"), text::kBadImagePath, true},
        {"caret in the path", win7, reinstallNamed("a^b.gho"), text::kBadImagePath, true},
        {"control character in the path", win7, reinstallNamed("a\tb.gho"), text::kBadImagePath, true},
        {"system drive unknown", test::Win7OnePartitionProfile(), reinstallNamed("a.gho"), text::kSystemDiskUnknown,
         true, [](DeployMachine& pc) { pc.machine().profile().environment["SystemDrive"] = "Q:"; }},
        {"image drive unknown", win7, backupTo("Q:\\QWOSBAK.GHO"), text::kImageDiskUnknown, true},
        {"relative image path", win7, backupTo("\\QWGhost\\SystemBak\\QWOSBAK.GHO"), text::kBadImagePath, true},
        {"backup onto the system partition", win7, backupTo("C:\\QWGhost\\SystemBak\\QWOSBAK.GHO"),
         text::kBackupNeedsOtherPartition, true},
        // Names Windows resolves otherwise than they are written.
        {"trailing dot", win7, backupTo("D:\\QWGhost\\a.gho."), text::kBadImagePath, true},
        {"folder ending in a blank", win7, backupTo("D:\\QWGhost \\a.gho"), text::kBadImagePath, true},
        {"wildcard star", win7, backupTo("D:\\QWGhost\\a*.gho"), text::kBadImagePath, true},
        {"wildcard question mark", win7, backupTo("D:\\QWGhost\\a?.gho"), text::kBadImagePath, true},
        {"stream after the drive", win7, backupTo("D:\\QWGhost\\a.gho:alt"), text::kBadImagePath, true},
        {"device name", win7, backupTo("D:\\QWGhost\\CON"), text::kBadImagePath, true},
        {"device name with an extension", win7, backupTo("D:\\QWGhost\\nul.gho"), text::kBadImagePath, true},
        {"device name as a folder", win7, backupTo("D:\\com1\\a.gho"), text::kBadImagePath, true},
        {"printer port with two extensions", win7, backupTo("D:\\QWGhost\\LPT9.txt.gho"), text::kBadImagePath,
         true},
        {"parent folder", win7, backupTo("D:\\QWGhost\\..\\a.gho"), text::kBadImagePath, true},
        {"empty part", win7, backupTo("D:\\QWGhost\\\\a.gho"), text::kBadImagePath, true},
        {"forward slash", win7, backupTo("D:\\QWGhost/a.gho"), text::kBadImagePath, true},
        {"longer than the limit", win7, backupTo("D:\\" + std::string(253, 'a') + ".gho"), text::kBadImagePath,
         true},
        {"menu seconds with a letter", win7, [](DeployMachine& pc) { return Entry(pc, "1a"); }, text::kBadMenuSeconds,
         true},
        {"menu seconds with three digits", win7, [](DeployMachine& pc) { return Entry(pc, "100"); },
         text::kBadMenuSeconds, true},
    };
    for (const auto& c : cases) {
        DeployMachine pc{c.profile};
        if (c.prepare) c.prepare(pc);
        for (const char* name : {"a.gho", "a%PATH%.gho", "a&b.gho", "a^b.gho", "a\tb.gho"})
            pc.Write(pc.state.SystemDir + "\\" + name, "image");
        const auto before = pc.Snapshot();
        pc.ClearEvents();
        const StageOutcome out = c.flow(pc);
        const auto after = pc.Snapshot();
        EXPECT_FALSE(out.staged) << c.name;
        EXPECT_TRUE(out.labelChanged) << c.name;
        EXPECT_EQ(out.statusText, c.text) << c.name;
        EXPECT_EQ(out.stageFailed, c.stageFailed) << c.name;
        EXPECT_TRUE(out.errorBox.empty()) << c.name;
        EXPECT_EQ(after, before) << c.name;
        EXPECT_TRUE(pc.EventLines("run ").empty()) << c.name;
    }
}

TEST(StagingRefusals, PathsThatNameTheFileAsWrittenPass) {
    sim::IconvCodec codec;
    for (const std::string& path : std::vector<std::string>{"D:\\QWGhost\\System\\win7.gho", "D:\\a.b.gho", "D:\\CONSOLE.gho",
                                   "D:\\COM10.gho", "D:\\青苇\\镜像 1.gho", "D:\\" + std::string(252, 'a') + ".gho"})
        EXPECT_TRUE(IsStageableImagePath(codec, path)) << path;
}

// Without a free drive letter only a staging that needs one is refused: no disk has an
// unlettered first partition and Windows lies on partition 1.
TEST(StagingRefusals, NoFreeLetterIsNoObstacleWhenNoneIsNeeded) {
    for (const std::string& profile : {test::XpProfile(), test::Win7OnePartitionProfile()}) {
        DeployMachine pc{profile};
        pc.Write(pc.state.SystemDir + "\\a.gho", "image");
        sim::FaultPlatform fault(pc.platform());
        fault.faults().everyLetterInUse = true;
        StageContext ctx{fault.platform(), pc.state, true};
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "a.gho");
        EXPECT_TRUE(out.staged) << out.statusText;
        EXPECT_NE(pc.Read("C:\\Ghost.ba_").find("src=\"1:2\\QWGhost\\System\\a.gho:1\",dst=1:1 "), std::string::npos);
    }
}

TEST(StagingRefusals, MissingImages) {
    DeployMachine pc{test::Win7BootPartitionProfile()};
    const auto before = pc.Snapshot();
    StageContext ctx = pc.Context();
    const StageOutcome reinstall = StageReinstall(ctx, pc.state.SystemDir, "absent.gho");
    EXPECT_EQ(reinstall.statusText, "错误：系统路径不存在！   ");
    EXPECT_TRUE(reinstall.stageFailed);

    pc.state.RestoreImagePath = "D:\\absent.gho";
    const StageOutcome restore = StageRestore(ctx);
    EXPECT_EQ(restore.statusText, "系统还没有使用本工具备份过！");
    EXPECT_TRUE(restore.labelChanged);
    EXPECT_TRUE(restore.normalLook);
    EXPECT_FALSE(restore.stageFailed);
    EXPECT_FALSE(restore.staged);
    EXPECT_EQ(pc.Snapshot(), before);
}

TEST(StagingRefusals, AJobFileThatCannotBeWrittenGoesToTheErrorBox) {
    DeployMachine pc{test::Win7BootPartitionProfile()};
    pc.Write("C:\\Ghost.ba_", "left by another tool");
    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\Ghost.ba_", kAttrProtected));
    pc.Write(pc.state.SystemDir + "\\a.gho", "image");
    const auto before = pc.Snapshot();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "a.gho");
    EXPECT_FALSE(out.staged);
    EXPECT_FALSE(out.stageFailed);
    EXPECT_FALSE(out.labelChanged);
    EXPECT_EQ(out.errorBox, "错误：无法创建任务文件 C:\\Ghost.ba_，请检查系统目录权限！");
    EXPECT_EQ(pc.Snapshot(), before);
}

// --- which failures set StageFailed ------------------------------------------------------------

TEST(StagingFailures, AMissingPayloadFollowsEachFlowsRule) {
    struct Case {
        const char* name;
        std::string profile;
        std::function<StageOutcome(DeployMachine&)> flow;
        bool stageFailed;
    } cases[] = {
        {"reinstall, XP", test::XpProfile(), [](DeployMachine& pc) { return Reinstall(pc); }, true},
        {"restore, XP", test::XpProfile(), Restore, true},
        {"backup, XP", test::XpProfile(), Backup, true},
        {"restore entry, XP", test::XpProfile(), [](DeployMachine& pc) { return Entry(pc); }, false},
        {"reinstall, 7", test::Win7BootPartitionProfile(), [](DeployMachine& pc) { return Reinstall(pc); }, true},
        {"restore, 7", test::Win7BootPartitionProfile(), Restore, false},
        {"backup, 7", test::Win7BootPartitionProfile(), Backup, true},
        {"restore entry, 7", test::Win7BootPartitionProfile(), [](DeployMachine& pc) { return Entry(pc); }, false},
    };
    for (const auto& c : cases) {
        DeployMachine pc{c.profile};
        pc.payloads.Remove("NT5", "LDR");
        pc.payloads.Remove("PLD", "LDR");
        pc.Write("D:\\Images\\mine.gho", "image");
        pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
        const auto before = pc.Snapshot();
        const StageOutcome out = c.flow(pc);
        EXPECT_FALSE(out.staged) << c.name;
        EXPECT_EQ(out.statusText, text::kExtractionFailed) << c.name;
        EXPECT_EQ(out.stageFailed, c.stageFailed) << c.name;
        EXPECT_EQ(pc.Snapshot(), before) << c.name << ": a failed staging puts every file back";
    }
}

// --- images on a CD or USB disk ----------------------------------------------------------------

// The copy goes into the program's own folder on the work drive, never over a file there.
TEST(StageReinstall, AnImageOnAUsbDiskIsCopiedToTheWorkDriveFirst) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 100, "free_gb": 80}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    pc.Write("G:\\Images\\win7.gho", "image on the stick");
    pc.Write("D:\\win7.gho", "the user's own file");
    pc.ClearEvents();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, "G:\\Images", "win7.gho");
    ASSERT_TRUE(out.staged) << out.statusText;
    EXPECT_EQ(pc.EventLines("copy-progress "),
              std::vector<std::string>{"复制 G:\\Images\\win7.gho 到 D:\\QWGhost\\System\\win7.gho"});
    EXPECT_EQ(pc.Read("D:\\QWGhost\\System\\win7.gho"), "image on the stick");
    EXPECT_EQ(pc.Read("D:\\win7.gho"), "the user's own file");
    EXPECT_EQ(pc.Read("C:\\Ghost.ba_"),
              pc.StagedJob("Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\QWGhost\\System\\win7.gho:1\",dst=1:1 -fro -crcignore "
              "-sure -rb -fx -afile=\"GHOSTERR.TXT\""));
}

TEST(StageReinstall, AnImageOnACdIsCopiedToo) {
    DeployMachine pc{test::Win7OnePartitionProfile(
        "", R"(, "other_drives": [{"letter": "E", "type": "cdrom", "media": {"label": "WIN7"}}])")};
    std::ofstream(*pc.machine().MediaFolder('E') / "win7.gho", std::ios::binary) << "image on the disc";
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, "E:", "win7.gho").staged);
    EXPECT_EQ(pc.Read("D:\\QWGhost\\System\\win7.gho"), "image on the disc");
}

// A USB hard disk that Windows reports as fixed is as invisible to the imaging tool as a
// stick: its image is copied too, and the work drive is never the USB disk itself.
TEST(StageReinstall, AnImageOnAUsbDiskReportingFixedIsCopiedToo) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 100, "free_gb": 10}]},
                                          {"bus": "usb", "partitions": [{"letter": "G", "size_gb": 900, "free_gb": 800}]}])")};
    EXPECT_EQ(pc.state.SystemDir, "D:\\QWGhost\\System");
    pc.Write("G:\\other.gho", "image on the USB disk");
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, "G:", "other.gho").staged);
    EXPECT_EQ(pc.Read("D:\\QWGhost\\System\\other.gho"), "image on the USB disk");
    EXPECT_NE(pc.Read("C:\\Ghost.ba_").find("src=\"1:2\\QWGhost\\System\\other.gho:1\""), std::string::npos);
}

// The copy would go into C:\QWGhost for a load in place; an image whose size cannot be read
// is refused before the copy.
TEST(StageReinstall, WithOnlyTheWindowsDriveFixedNoImageOfUnknownSizeIsCopied) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    pc.Write("G:\\win7.gho", "image");
    pc.ClearEvents();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, "G:", "win7.gho");
    EXPECT_EQ(out.statusText, text::kImageSizeUnknown);
    EXPECT_TRUE(pc.EventLines("copy-progress ").empty());
    EXPECT_FALSE(pc.Exists("C:\\win7.gho"));
    EXPECT_FALSE(pc.Exists("C:\\QWGhost\\System\\win7.gho"));
}

// Nothing is replaced and nothing is left: a taken name refuses before copying, and a copy
// made for a staging that then fails is removed again.
TEST(StageReinstall, ACopyNeverReplacesAFileAndDoesNotOutliveAFailure) {
    const std::string usbMachine = test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 1, "free_gb": 0.5}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])");
    struct Case {
        const char* name;
        std::function<void(DeployMachine&)> prepare;
        const char* text;
    };
    const Case cases[] = {
        {"name taken by a file", [](DeployMachine& pc) { pc.Write("D:\\QWGhost\\System\\win7.gho", "precious"); },
         text::kCopyTargetTaken},
        {"name taken by a folder", [](DeployMachine& pc) { pc.Write("D:\\QWGhost\\System\\win7.gho\\x", "precious"); },
         text::kCopyTargetTaken},
        {"staging fails after the copy",
         [](DeployMachine& pc) {
             pc.payloads.Remove("NT5", "LDR");
             pc.Reopen();
         },
         text::kExtractionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{usbMachine};
        pc.Write("G:\\win7.gho", "image");
        c.prepare(pc);
        const auto before = pc.Snapshot();
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, "G:", "win7.gho");
        EXPECT_FALSE(out.staged);
        EXPECT_EQ(out.statusText, c.text);
        EXPECT_TRUE(out.stageFailed);
        EXPECT_EQ(pc.Snapshot(), before);
    }
}

TEST(StageReinstall, AFailedCopyStops) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 1, "free_gb": 0.5}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    pc.Write("G:\\win7.gho", "image");
    sim::FaultPlatform fault(pc.platform());
    fault.faults().failCopyFile = {"win7.gho"};
    StageContext faulty{fault.platform(), pc.state, true};
    const StageOutcome out = StageReinstall(faulty, "G:", "win7.gho");
    EXPECT_FALSE(out.staged);
    EXPECT_EQ(out.statusText, text::kCopyFailed);
    EXPECT_TRUE(out.stageFailed);
    EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_"));
    EXPECT_FALSE(pc.Exists("D:\\QWGhost\\System\\win7.gho"));
}

}  // namespace
}  // namespace qw
