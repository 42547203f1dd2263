// The cancel trusts only its own record and takes back only what is still its own: a record
// from another PC or edited is ignored; a file or a boot store changed since the staging stays
// as the user left it; the image copied from a USB stick goes; a lasting restore entry can
// still be removed after the one-time job beside it ran.
#include <gtest/gtest.h>

#include <functional>

#include "deploy/cancel_staging.h"
#include "deploy/record_seal.h"
#include "deploy_fixture.h"
#include "platform/sim/bcd_editor.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/sim_tools.h"

namespace qw {
namespace {

using sim::BootOutcome;
using test::DeployMachine;

const char* const kOtherEntry = "{11111111-2222-3333-4444-555555555555}";

void PutImage(DeployMachine& pc) { pc.Write(pc.state.SystemDir + "\\new.gho", "not an image"); }

StageOutcome Reinstall(DeployMachine& pc) {
    StageContext ctx = pc.Context();
    return StageReinstall(ctx, pc.state.SystemDir, "new.gho");
}

std::string Menu(DeployMachine& pc) {
    std::string out;
    for (const auto& line : sim::BootConfigLines(pc.machine())) out += line + "\n";
    return out;
}

std::string RecordPath(DeployMachine& pc) { return pc.state.WorkDir + "\\qwstage.txt"; }

// Rewrites the record file's bytes as someone with the disk in hand might.
void EditRecord(DeployMachine& pc, const std::function<std::string(std::string)>& edit) {
    const std::string path = RecordPath(pc);
    ASSERT_TRUE(pc.platform().fileOps.SetAttributes(path, kAttrArchive));
    ASSERT_TRUE(pc.platform().fileOps.WriteFile(path, edit(pc.Read(path))));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(CancelTrust, ARecordNotWrittenHereForThisPcIsIgnored) {
    struct Case {
        const char* name;
        std::function<void(DeployMachine&)> spoil;
    };
    const std::vector<Case> cases = {
        // The system disk of another PC: its MBR signature differs.
        {"another PC's disk",
         [](DeployMachine& pc) { pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(0), "0badc0de"); }},
        // The work drive reformatted, or another PC's: its serial differs.
        {"another volume",
         [](DeployMachine& pc) { pc.machine().SetStateValue(sim::SimMachine::VolumeSerialKey("disk0p2"), "1234abcd"); }},
        // A deletion slipped in: the seal no longer holds.
        {"an edited record",
         [](DeployMachine& pc) {
             EditRecord(pc, [](std::string t) {
                 return Replaced(t, "file=C:\\nvldr|", "file=C:\\Windows\\system32\\ntoskrnl.exe|");
             });
         }},
        // Resealed by someone without the secret.
        {"a record resealed with another key",
         [](DeployMachine& pc) {
             EditRecord(pc, [](std::string t) {
                 t = t.substr(0, t.rfind("seal="));
                 return t + SealLine(std::string(64, '0'), t);
             });
         }},
        // The secret is gone: nothing can vouch for the record.
        {"no secret",
         [](DeployMachine& pc) {
             const std::string key = RecordKeyPath(RecordPath(pc));
             ASSERT_TRUE(pc.platform().fileOps.SetAttributes(key, kAttrArchive));
             ASSERT_TRUE(pc.platform().fileOps.DeleteFile(key));
         }},
        // An old, unsealed record, or one typed by hand.
        {"an unsealed record",
         [](DeployMachine& pc) { EditRecord(pc, [](std::string t) { return t.substr(0, t.rfind("seal=")); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{test::XpProfile()};
        PutImage(pc);
        ASSERT_TRUE(Reinstall(pc).staged);
        ASSERT_TRUE(FindPendingStagings(pc.platform()).Any());
        c.spoil(pc);
        pc.Reopen();
        const auto files = pc.Snapshot();
        const PendingStagings pending = FindPendingStagings(pc.platform());
        EXPECT_FALSE(pending.Any());
        EXPECT_TRUE(pending.ignored);
        EXPECT_EQ(PendingLine(pending), "");
        const CancelOutcome out = CancelPendingStaging(pc.platform());
        EXPECT_EQ(out.result, CancelResult::NothingPending);
        EXPECT_EQ(out.text, cancel_text::kRecordIgnored);
        EXPECT_EQ(pc.Snapshot(), files) << "an ignored record changes nothing, and stays";
    }
}

TEST(CancelTrust, ARecordCopiedFromAnotherPcIsIgnored) {
    DeployMachine other{test::XpProfile()};
    PutImage(other);
    ASSERT_TRUE(Reinstall(other).staged);
    DeployMachine pc{test::XpProfile()};  // the same layout; its own disks
    for (const char* name : {"qwstage.txt", "qwstage.key", "qwstage1.ini"})
        pc.Write(pc.state.WorkDir + "\\" + name, other.Read(other.state.WorkDir + "\\" + std::string(name)));
    const auto files = pc.Snapshot();
    EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
    EXPECT_EQ(CancelPendingStaging(pc.platform()).text, cancel_text::kRecordIgnored);
    EXPECT_EQ(pc.Snapshot(), files);
    // The PC that wrote it still trusts it.
    EXPECT_TRUE(FindPendingStagings(other.platform()).Any());
}

// A file the user changed after the staging is the user's: the cancel leaves it and says so.
TEST(CancelTrust, AFileChangedSinceTheStagingStays) {
    for (const std::string& profile : std::vector<std::string>{test::XpProfile(), test::Win7OnePartitionProfile()}) {
        DeployMachine pc{profile};
        PutImage(pc);
        ASSERT_TRUE(Reinstall(pc).staged);
        ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\nvldr", kAttrArchive));
        ASSERT_TRUE(pc.platform().fileOps.WriteFile("C:\\nvldr", "the user's own loader"));
        const CancelOutcome out = CancelPendingStaging(pc.platform());
        EXPECT_EQ(out.result, CancelResult::Cancelled);
        EXPECT_NE(out.text.find(std::string(cancel_text::kFilesChanged) + " C:\\nvldr"), std::string::npos) << out.text;
        EXPECT_EQ(pc.Read("C:\\nvldr"), "the user's own loader");
        for (const char* gone : {"C:\\Novari.ima", "C:\\Ghost.ba_"}) EXPECT_FALSE(pc.Exists(gone)) << gone;
        EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
        EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    }
}

// Someone added an entry to the store after the staging: importing the copy from before would
// drop it, so only the staging's own entry goes, with the editor.
TEST(CancelTrust, AStoreChangedSinceTheStagingKeepsTheChange) {
    for (const std::string& profile : std::vector<std::string>{test::Win7OnePartitionProfile(), test::Win7BootPartitionProfile()}) {
        DeployMachine pc{profile};
        PutImage(pc);
        ASSERT_TRUE(Reinstall(pc).staged);
        const auto host = sim::MakeSimBcdHost(pc.machine());
        ASSERT_EQ(bcd::RunBcdEdit(std::string("bcdedit /create ") + kOtherEntry + " /d \"Other\" /application bootsector",
                                  *host)
                      .exitCode,
                  0u);
        pc.ClearEvents();
        const CancelOutcome out = CancelPendingStaging(pc.platform());
        EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
        EXPECT_NE(out.text.find(cancel_text::kKeptLaterChanges), std::string::npos) << out.text;
        const std::string store = pc.StoreText();
        EXPECT_NE(store.find(kOtherEntry), std::string::npos) << store;
        EXPECT_EQ(store.find(kReinstallEntryId), std::string::npos) << store;
        for (const auto& line : pc.EventLines("run ")) EXPECT_EQ(line.find("/import"), std::string::npos) << line;
        EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    }
    // Unchanged, the copy goes back whole, as before.
    DeployMachine pc{test::Win7OnePartitionProfile()};
    PutImage(pc);
    const std::string before = pc.StoreText();
    ASSERT_TRUE(Reinstall(pc).staged);
    const CancelOutcome out = CancelPendingStaging(pc.platform());
    EXPECT_EQ(out.text.find(cancel_text::kKeptLaterChanges), std::string::npos) << out.text;
    EXPECT_EQ(pc.StoreText(), before);
}

TEST(CancelTrust, AnImageCopiedFromAUsbStickIsRemoved) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 100, "free_gb": 80}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    pc.Write("G:\\Images\\win7.gho", "image on the stick");
    const auto files = pc.Snapshot();
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, "G:\\Images", "win7.gho").staged);
    ASSERT_TRUE(pc.Exists("D:\\QWGhost\\System\\win7.gho"));
    EXPECT_NE(DescribePending(FindPendingStagings(pc.platform())).find("image copied for the job: D:\\QWGhost\\System\\win7.gho"),
              std::string::npos);
    const CancelOutcome out = CancelPendingStaging(pc.platform());
    EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
    EXPECT_FALSE(pc.Exists("D:\\QWGhost\\System\\win7.gho"));
    EXPECT_EQ(pc.Read("G:\\Images\\win7.gho"), "image on the stick");
    auto after = pc.Snapshot();
    EXPECT_EQ(after, files);
}

// The backup page with its restore entry: the backup's boot settles the one-time job, and the
// lasting entry it leaves can still be taken out.
TEST(CancelTrust, ALastingEntryCanBeRemovedAfterTheOneTimeJobRan) {
    for (const std::string& profile : std::vector<std::string>{test::XpProfile(), test::Win7BootPartitionProfile()}) {
        DeployMachine pc{profile};
        StageContext ctx = pc.Context();
        ASSERT_TRUE(InstallRestoreEntry(ctx, "7").staged);
        ASSERT_TRUE(StageSystemBackup(ctx).staged);
        ASSERT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::RamDisk);
        pc.Reopen();
        const PendingStagings pending = FindPendingStagings(pc.platform());
        ASSERT_EQ(pending.stagings.size(), 1u);
        EXPECT_TRUE(pending.stagings[0].lasting);
        EXPECT_EQ(PendingLine(pending).rfind(cancel_text::kEntryPrefix, 0), 0u);
        EXPECT_NE(Menu(pc).find("青苇一键还原系统"), std::string::npos);

        const CancelOutcome out = CancelPendingStaging(pc.platform());
        EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
        EXPECT_EQ(out.text.rfind(cancel_text::kEntryRemoved, 0), 0u) << out.text;
        EXPECT_EQ(Menu(pc).find("青苇一键还原系统"), std::string::npos)
            << Menu(pc);
        for (const auto& [file, bytes] : pc.Snapshot())
            for (const char* gone : {"RV.ima", "rvldr", "Ghost.RV_"})
                EXPECT_EQ(ToLowerAscii(file).find(ToLowerAscii(gone)), std::string::npos) << file;
        EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
        EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    }
}

}  // namespace
}  // namespace qw
