// Backing out of a staging before the restart: every flow on both boot-configuration families
// staged, cancelled and booted must start Windows exactly as before; a cancel that fails at any
// step still leaves a PC that starts, and a second cancel finishes.
#include <gtest/gtest.h>

#include <functional>

#include "deploy/cancel_staging.h"
#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/fault_platform.h"

namespace qw {
namespace {

using sim::BootOutcome;
using test::DeployMachine;
using test::Flow;

// The images the flows read; written before the state that must come back is taken.
void PutImages(DeployMachine& pc) {
    pc.Write(pc.state.SystemDir + "\\new.gho", "not an image: the job fails and the RAM disk restarts");
    pc.Write("D:\\Images\\mine.gho", "not an image either");
    pc.state.RestoreImagePath = "D:\\Images\\mine.gho";
}

// `qwsim show` without the MBR code: a cancel leaves the MBR tool's code (it starts the same
// partition's boot sector as before).
std::string ShowWithoutMbrCode(DeployMachine& pc) {
    std::istringstream in(sim::DescribeMachine(pc.machine()));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("MBR code") == std::string::npos) out += line + "\n";
    return out;
}

struct Before {
    std::map<std::string, std::string> files;
    std::string show;
};

Before Take(DeployMachine& pc) { return {pc.Snapshot(), ShowWithoutMbrCode(pc)}; }

void ExpectAsBefore(DeployMachine& pc, const Before& before) {
    EXPECT_EQ(pc.Snapshot(), before.files);
    EXPECT_EQ(ShowWithoutMbrCode(pc), before.show);
    EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
    const sim::BootReport boot = sim::BootOnce(pc.machine());
    EXPECT_EQ(boot.outcome, BootOutcome::Windows) << boot.Text();
}

struct Family {
    const char* name;
    std::string profile;
};

const std::vector<Family>& Families() {
    static const std::vector<Family> f = {
        {"XP, boot.ini", test::XpProfile()},
        {"XP with an unlettered boot partition in front of C:", test::XpBootPartitionProfile()},
        {"XP behind D:, which holds boot.ini", test::XpDataInFrontProfile()},
        {"Windows 7 with a boot partition", test::Win7BootPartitionProfile()},
        {"Windows 7 on partition 1", test::Win7OnePartitionProfile()},
        {"Windows 7 behind a data partition", test::Win7DataInFrontProfile()},
        {"Windows 7 with its boot partition behind a recovery partition", test::Win7BootBehindRecoveryProfile()},
    };
    return f;
}

const Flow kFlows[] = {Flow::Reinstall, Flow::Restore, Flow::Backup, Flow::RestoreEntry};

TEST(CancelStaging, EveryFlowComesBackExactlyAsBefore) {
    for (const auto& family : Families())
        for (Flow flow : kFlows) {
            SCOPED_TRACE(std::string(family.name) + ", " + test::FlowName(flow));
            DeployMachine pc{family.profile};
            PutImages(pc);
            const Before before = Take(pc);
            ASSERT_TRUE(test::StageFlow(pc.platform(), pc, flow).staged);
            const PendingStagings pending = FindPendingStagings(pc.platform());
            ASSERT_EQ(pending.stagings.size(), 1u);
            EXPECT_EQ(pending.stagings[0].flow, test::FlowName(flow));
            EXPECT_TRUE(pending.stagings[0].complete);
            EXPECT_NE(PendingLine(pending).find(flow == Flow::RestoreEntry ? cancel_text::kEntryPrefix
                                                                             : FlowTitle(test::FlowName(flow))),
                      std::string::npos);
            EXPECT_NE(PendingLine(pending).find(pending.stagings[0].image), std::string::npos);

            pc.Reopen();  // the program started anew, as after closing it during the countdown
            const CancelOutcome out = CancelPendingStaging(pc.platform());
            EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
            // The message is true about the MBR code: the flows that run the MBR tool say it was
            // rewritten and stays; the backup, which does not, says it was not touched.
            const bool mbrTool = flow != Flow::Backup;
            const char* said = flow == Flow::RestoreEntry ? cancel_text::kEntryRemoved : cancel_text::kCancelled;
            EXPECT_EQ(out.text, std::string(said) +
                                    (mbrTool ? cancel_text::kMbrRewritten : cancel_text::kMbrUntouched));
            EXPECT_EQ(sim::DescribeMachine(pc.machine()).find("written by the MBR tool") != std::string::npos, mbrTool);
            EXPECT_TRUE(pc.machine().TempLetters().empty());
            ExpectAsBefore(pc, before);
        }
}

TEST(CancelStaging, TwoStagingsAreBothTakenBack) {
    const std::pair<Flow, Flow> pairs[] = {
        {Flow::Reinstall, Flow::Backup},     // the program closed during the countdown, then a backup
        {Flow::RestoreEntry, Flow::Backup},  // the one-key page with its restore entry
        {Flow::Backup, Flow::RestoreEntry},  // the restore entry staged while a job waits
    };
    for (const auto& family : Families())
        for (const auto& [first, second] : pairs) {
            SCOPED_TRACE(std::string(family.name) + ", " + test::FlowName(first) + " then " + test::FlowName(second));
            DeployMachine pc{family.profile};
            PutImages(pc);
            const Before before = Take(pc);
            ASSERT_TRUE(test::StageFlow(pc.platform(), pc, first).staged);
            ASSERT_TRUE(test::StageFlow(pc.platform(), pc, second).staged);
            EXPECT_EQ(FindPendingStagings(pc.platform()).stagings.size(), 2u);
            const CancelOutcome out = CancelPendingStaging(pc.platform());
            EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
            ExpectAsBefore(pc, before);
        }
}

TEST(CancelStaging, AfterTheJobsBootNothingIsPending) {
    for (const auto& family : Families()) {
        SCOPED_TRACE(family.name);
        DeployMachine pc{family.profile};
        PutImages(pc);
        ASSERT_TRUE(test::StageFlow(pc.platform(), pc, Flow::Backup).staged);
        const sim::BootReport job = sim::BootOnce(pc.machine());
        ASSERT_EQ(job.outcome, BootOutcome::RamDisk) << job.Text();
        const auto config = sim::BootConfigLines(pc.machine());
        pc.Reopen();
        EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
        const CancelOutcome out = CancelPendingStaging(pc.platform());
        EXPECT_EQ(out.result, CancelResult::NothingPending);
        EXPECT_EQ(out.text, cancel_text::kNothingPending);
        EXPECT_TRUE(FindRecordPath(pc.platform()).empty()) << "the settled record is tidied away";
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), config);
    }
    // Nothing ever staged.
    DeployMachine pc{test::XpProfile()};
    EXPECT_EQ(CancelPendingStaging(pc.platform()).result, CancelResult::NothingPending);
}

// The program stops half-way through a staging (killed, or the power went): no rollback ran,
// and the record, left unfinished, still takes everything back.
TEST(CancelStaging, AStagingLeftHalfWayIsTakenBack) {
    struct Killed {};
    for (const char* step : {"/create", "/default", "device partition="}) {
        SCOPED_TRACE(step);
        DeployMachine pc{test::Win7BootPartitionProfile()};
        PutImages(pc);
        Before before = Take(pc);
        {
            sim::FaultPlatform fault(pc.platform());
            fault.faults().afterRun = {{step, [](const std::string&) { throw Killed{}; }}};
            EXPECT_THROW(test::StageFlow(fault.platform(), pc, Flow::Reinstall), Killed);
        }
        // Its temporary letter stays defined until the restart; the cancel takes another.
        before.files.erase("temp letters");
        const PendingStagings pending = FindPendingStagings(pc.platform());
        ASSERT_EQ(pending.stagings.size(), 1u);
        EXPECT_FALSE(pending.stagings[0].complete);
        EXPECT_NE(DescribePending(pending).find("left unfinished"), std::string::npos);
        EXPECT_EQ(CancelPendingStaging(pc.platform()).result, CancelResult::Cancelled);
        auto files = pc.Snapshot();
        files.erase("temp letters");
        EXPECT_EQ(files, before.files);
        EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    }
}

// --- faults at each step of the cancel -------------------------------------------------------

struct CancelFault {
    const char* name;
    std::function<void(sim::Faults&)> inject;
};

// Boots a copy of the machine as the faulted cancel left it: it must reach Windows (through the
// job's RAM disk when the menu could not be put back).
void ExpectStillStarts(DeployMachine& pc, const std::string& why) {
    test::TempDir copy;
    std::filesystem::copy(pc.machine().dir(), copy.path() / "pc", std::filesystem::copy_options::recursive);
    sim::SimMachine m = sim::SimMachine::Open(copy.path() / "pc");
    std::string trace;
    for (int i = 0; i < 3; ++i) {
        const sim::BootReport r = sim::BootOnce(m);
        trace += r.Text();
        ASSERT_NE(r.outcome, BootOutcome::Nothing) << why << "\n" << trace;
        if (r.outcome == BootOutcome::Windows) return;
    }
    ADD_FAILURE() << why << ": Windows does not start within three starts\n" << trace;
}

void CheckFaults(const std::string& profile, Flow flow, const std::vector<CancelFault>& faults) {
    for (const auto& c : faults) {
        SCOPED_TRACE(std::string(c.name) + ", " + test::FlowName(flow));
        DeployMachine pc{profile};
        PutImages(pc);
        const Before before = Take(pc);
        ASSERT_TRUE(test::StageFlow(pc.platform(), pc, flow).staged);
        {
            sim::FaultPlatform fault(pc.platform());
            c.inject(fault.faults());
            const CancelOutcome out = CancelPendingStaging(fault.platform());
            EXPECT_FALSE(fault.fired().empty()) << "the fault never fired";
            EXPECT_EQ(out.result, CancelResult::Failed) << out.text;
            EXPECT_EQ(out.text.rfind(cancel_text::kCouldNotCancel, 0), 0u) << out.text;
        }
        EXPECT_TRUE(pc.machine().TempLetters().empty());
        ExpectStillStarts(pc, c.name);
        pc.Reopen();
        const CancelOutcome second = CancelPendingStaging(pc.platform());
        EXPECT_EQ(second.result, CancelResult::Cancelled) << second.text;
        ExpectAsBefore(pc, before);
    }
}

TEST(CancelFaults, XpFamily) {
    const std::vector<CancelFault> faults = {
        {"boot.ini not writable", [](sim::Faults& f) { f.failWriteFile = {"boot.ini"}; }},
        {"the loader not deleted",
         [](sim::Faults& f) {
             f.failDeleteFile = {"nvldr", "rvldr"};
         }},
        {"the job not deleted", [](sim::Faults& f) { f.failDeleteFile = {"Ghost."}; }},
        {"the RAM disk not deleted", [](sim::Faults& f) { f.failDeleteFile = {".ima"}; }},
        {"the boot.ini copies not deleted",
         [](sim::Faults& f) {
             f.failDeleteFile = {"boot.in_", "boot.rv"};
         }},
        {"the own copy not deleted", [](sim::Faults& f) { f.failDeleteFile = {"qwstage1.ini"}; }},
        {"the record not deleted", [](sim::Faults& f) { f.failDeleteFile = {"qwstage.txt"}; }},
    };
    for (Flow flow : kFlows) CheckFaults(test::XpProfile(), flow, faults);
}

TEST(CancelFaults, BcdFamily) {
    const std::vector<CancelFault> faults = {
        {"no temporary letter", [](sim::Faults& f) { f.ignoreDefineDosDevice = true; }},
        {"the editor payload missing",
         [](sim::Faults& f) {
             f.hideResources = {{"nt6", "edi"}};
         }},
        {"the editor not starting", [](sim::Faults& f) { f.failStart = {"BCDEdit.exe"}; }},
        {"the import refused",
         [](sim::Faults& f) {
             f.fakeRun = {{"/import", 1}};
         }},
        {"the boot-sector file not deleted", [](sim::Faults& f) { f.failDeleteFile = {".mbr"}; }},
        {"the job not deleted", [](sim::Faults& f) { f.failDeleteFile = {"Ghost."}; }},
        {"the RAM disk not deleted", [](sim::Faults& f) { f.failDeleteFile = {".ima"}; }},
        {"the store copies not deleted",
         [](sim::Faults& f) {
             f.failDeleteFile = {"BCD_", "qwstage1.bcd"};
         }},
        {"the record not deleted", [](sim::Faults& f) { f.failDeleteFile = {"qwstage.txt"}; }},
    };
    for (Flow flow : kFlows) CheckFaults(test::Win7BootPartitionProfile(), flow, faults);
    // An editor that says it worked and did nothing must not get the loader files deleted
    // from under the one-time entry it left as the default.
    const std::vector<CancelFault> silent = {
        {"the editor doing nothing",
         [](sim::Faults& f) {
             f.fakeRun = {{"BCDEdit", 0}};
         }},
    };
    for (Flow flow : {Flow::Reinstall, Flow::Restore, Flow::Backup})
        CheckFaults(test::Win7BootPartitionProfile(), flow, silent);
}

// --- the record ---------------------------------------------------------------------------

TEST(StagingRecord, ReadsBackWhatItWrites) {
    StagingRecord r;
    StagingEntry s;
    s.number = 3;
    s.flow = "restore-entry";
    s.complete = true;
    s.image = "D:\\QWGhost\\SystemBak\\QWOSBAK.GHO";
    s.generation = 6;
    s.lasting = true;
    s.entryId = kRestoreEntryId;
    s.menuSeconds = "7";
    s.loaderRoot = "Z:";
    s.loaderDevice = "\\Device\\Harddisk0\\Partition1";
    s.jobFile = "Ghost.RV_";
    s.imageFile = "RV.ima";
    s.configCopy = "D:\\QWGhost\\qwstage3.bcd";
    s.previousTimeout = "";
    s.configChanged = true;
    s.files = {{"C:\\Ghost.RV_", false, std::string(64, 'a')}, {"Z:\\rvldr", true, ""}};
    r.stagings.push_back(s);
    const std::string text = r.Serialize();
    const auto back = StagingRecord::Parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->Serialize(), text);
    EXPECT_EQ(back->stagings[0].Remap("Z:\\rvldr", "Y:"), "Y:\\rvldr");
    EXPECT_EQ(back->stagings[0].Remap("C:\\Ghost.RV_", "Y:"), "C:\\Ghost.RV_");
    EXPECT_EQ(back->NextNumber(), 4);

    for (const char* bad : {"", "[staging 1]\r\nflow=backup\r\n",
                            "; 青苇一键重装系统 staging record (docs/staging-record.md)\r\n"
                            "[staging x]\r\n"})
        EXPECT_FALSE(StagingRecord::Parse(bad).has_value()) << bad;
}

TEST(StagingRecord, IsWrittenBeforeTheFirstChangeAndDroppedByARollback) {
    DeployMachine pc{test::XpProfile()};
    PutImages(pc);
    const auto before = pc.Snapshot();
    // The record cannot be written: nothing is changed.
    {
        sim::FaultPlatform fault(pc.platform());
        fault.faults().failWriteFile = {"qwstage.txt"};
        const StageOutcome out = test::StageFlow(fault.platform(), pc, Flow::Reinstall);
        EXPECT_EQ(out.statusText, stage_text::kRecordFailed);
        EXPECT_EQ(pc.Snapshot(), before);
    }
    // The record's copy of boot.ini cannot be written: the staging is undone, record and all.
    {
        sim::FaultPlatform fault(pc.platform());
        fault.faults().failWriteFile = {"qwstage1.ini"};
        const StageOutcome out = test::StageFlow(fault.platform(), pc, Flow::Reinstall);
        EXPECT_EQ(out.statusText, stage_text::kRecordFailed);
        EXPECT_EQ(pc.Snapshot(), before);
    }
    ASSERT_TRUE(test::StageFlow(pc.platform(), pc, Flow::Reinstall).staged);
    const std::string path = pc.state.WorkDir + "\\qwstage.txt";
    EXPECT_EQ(pc.Attributes(path), kAttrHidden | kAttrSystem | kAttrArchive);
    const auto record = LoadRecord(pc.platform(), path);
    ASSERT_TRUE(record.has_value());
    const StagingEntry& s = record->stagings.at(0);
    EXPECT_EQ(s.previousTimeout, "30");
    EXPECT_EQ(s.loaderKey, "C:\\nvldr");
    EXPECT_EQ(pc.Read(s.configCopy), test::kXpBootIni);
}

}  // namespace
}  // namespace qw
