// Each step of a staging made to fail in turn, then the PC booted: it must start Windows as
// before (nothing of the staging left) or run the job, and never end unbootable.
#include <gtest/gtest.h>

#include <functional>

#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/fault_platform.h"

namespace qw {
namespace {

using sim::BootOutcome;
using test::DeployMachine;
namespace text = stage_text;

enum class Expect {
    Unchanged,  // refused or undone: the machine is as before and starts Windows
    RunsJob,    // staged all the same: the next start runs the job
};

struct FaultCase {
    const char* name;
    std::function<void(sim::Faults&, DeployMachine&)> inject;
    std::string shown;  // status text, or the error box's text
    Expect expect;
    bool injectedByWrapper = true;  // false when the test itself changes the machine
    bool beforeRecord = false;      // refused before the staging wrote anything
    std::function<void(DeployMachine&)> prepare = nullptr;  // the machine as found, before the snapshot
};

// Stages a reinstall through the fault wrapper and boots.
void Check(const std::string& profile, const FaultCase& c) {
    SCOPED_TRACE(c.name);
    DeployMachine pc{profile};
    pc.Write(pc.state.SystemDir + "\\new.gho", "not an image: the job fails and the RAM disk restarts");
    if (c.prepare) c.prepare(pc);
    const auto files = pc.Snapshot();
    const auto bootConfig = sim::BootConfigLines(pc.machine());
    sim::FaultPlatform fault(pc.platform());
    c.inject(fault.faults(), pc);
    StageContext ctx{fault.platform(), pc.state, true};
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
    if (c.injectedByWrapper) {
        EXPECT_FALSE(fault.fired().empty()) << "the fault never fired";
    }
    EXPECT_EQ(out.errorBox.empty() ? out.statusText : out.errorBox, c.shown);
    // A failure after the record began makes the page look for what waits; a refusal does not.
    EXPECT_EQ(out.recordBegun, !out.staged && !c.beforeRecord);
    EXPECT_TRUE(pc.machine().TempLetters().empty());

    const sim::BootReport boot = sim::BootOnce(pc.machine());
    if (c.expect == Expect::Unchanged) {
        EXPECT_FALSE(out.staged);
        EXPECT_EQ(pc.Snapshot(), files);
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig);
        EXPECT_EQ(boot.outcome, BootOutcome::Windows) << boot.Text();
    } else {
        EXPECT_TRUE(out.staged);
        EXPECT_EQ(boot.outcome, BootOutcome::RamDisk) << boot.Text();
        EXPECT_TRUE(boot.jobLine.has_value()) << boot.Text();
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig) << "the RAM disk put the menu back";
        EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    }
}

std::string JobError() { return "错误：无法创建任务文件 C:\\Ghost.ba_，请检查系统目录权限！"; }

// Deletes a staged file from under the staging, as something outside the program might.
std::function<void(const std::string&)> DeleteLater(DeployMachine& pc, const std::string& path) {
    return [&pc, path](const std::string&) {
        (void)pc.platform().fileOps.SetAttributes(path, kAttrArchive);
        (void)pc.platform().fileOps.DeleteFile(path);
    };
}

const char* const kDeviceCommand = "device partition=";

TEST(FaultInjection, BcdFamilyWithABootPartition) {
    const FaultCase cases[] = {
        {"a payload not written", [](sim::Faults& f, DeployMachine&) { f.failWriteFile = {"nvldr.mbr"}; },
         text::kExtractionFailed, Expect::Unchanged},
        {"the job file not creatable", [](sim::Faults& f, DeployMachine&) { f.failWriteFile = {"Ghost.ba_"}; },
         JobError(), Expect::Unchanged},
        {"the job not moved", [](sim::Faults& f, DeployMachine&) { f.failCopyFile = {"Z:\\Ghost.ba_"}; },
         text::kExtractionFailed, Expect::Unchanged},
        {"no free letter", [](sim::Faults& f, DeployMachine&) { f.everyLetterInUse = true; }, text::kNoFreeLetter,
         Expect::Unchanged, true, true},
        {"the editor payload missing",
         [](sim::Faults& f, DeployMachine&) {
             f.hideResources = {{"nt6", "edi"}};
         },
         text::kExtractionFailed, Expect::Unchanged},
        {"the editor not starting", [](sim::Faults& f, DeployMachine&) { f.failStart = {"BCDEdit.exe"}; },
         text::kStoreBackupFailed, Expect::Unchanged},
        {"the export failing",
         [](sim::Faults& f, DeployMachine&) {
             f.fakeRun = {{"/export", 0}};
         },
         text::kStoreBackupFailed, Expect::Unchanged},
        // An old export that cannot be deleted would pass for the store as it is now.
        {"an old export that cannot be deleted", [](sim::Faults& f, DeployMachine&) { f.failDeleteFile = {"qwbcd.tmp"}; },
         text::kStoreBackupFailed, Expect::Unchanged, true, false,
         [](DeployMachine& pc) { pc.Write("C:\\Temp\\qwbcd.tmp", "an old store"); }},
        {"the entry not created",
         [](sim::Faults& f, DeployMachine&) {
             f.fakeRun = {{"/create", 1}};
         },
         text::kBootMenuFailed, Expect::Unchanged},
        {"the default not set",
         [](sim::Faults& f, DeployMachine&) {
             f.fakeRun = {{"/default", 1}};
         },
         text::kBootMenuFailed, Expect::Unchanged},
        {"the device not set",
         [](sim::Faults& f, DeployMachine&) {
             f.fakeRun = {{kDeviceCommand, 1}};
         },
         text::kBootMenuFailed, Expect::Unchanged},
        {"a file missing after the editor",
         [](sim::Faults& f, DeployMachine& pc) {
             f.afterRun = {{kDeviceCommand, DeleteLater(pc, "Z:\\nvldr")}};
         },
         text::kExtractionFailed, Expect::Unchanged, false},
        // A refused command is a failed staging, undone, even when the old menu time would
        // still have started the entry.
        {"the menu time refused",
         [](sim::Faults& f, DeployMachine&) {
             f.fakeRun = {{"/timeout", 1}};
         },
         text::kBootMenuFailed, Expect::Unchanged},
        {"the MBR tool missing",
         [](sim::Faults& f, DeployMachine&) {
             f.hideResources = {{"mbr", "mb"}};
         },
         "", Expect::RunsJob},
    };
    for (const auto& c : cases) Check(test::Win7BootPartitionProfile(), c);
}

TEST(FaultInjection, XpFamily) {
    const FaultCase cases[] = {
        {"a payload not written", [](sim::Faults& f, DeployMachine&) { f.failWriteFile = {"Novari.ima"}; },
         text::kExtractionFailed, Expect::Unchanged},
        {"the job file not creatable", [](sim::Faults& f, DeployMachine&) { f.failWriteFile = {"Ghost.ba_"}; },
         JobError(), Expect::Unchanged},
        {"boot.ini not writable", [](sim::Faults& f, DeployMachine&) { f.failWriteProfileString = {"boot.ini"}; },
         text::kBootMenuFailed, Expect::Unchanged},
        {"no copy of boot.ini", [](sim::Faults& f, DeployMachine&) { f.failCopyFile = {"boot.in_"}; },
         text::kBootMenuFailed, Expect::Unchanged},
        {"protection not set", [](sim::Faults& f, DeployMachine&) { f.failSetAttributes = {"nvldr"}; }, "",
         Expect::RunsJob},
    };
    for (const auto& c : cases) Check(test::XpProfile(), c);
}

TEST(FaultInjection, ATemporaryLetterThatDoesNotAnswerIsRefused) {
    // The loader files need the boot partition under a temporary letter; the staging looks
    // at it (for its store) before it writes anything.
    Check(test::Win7BootPartitionProfile(),
          {"letters not defined", [](sim::Faults& f, DeployMachine&) { f.ignoreDefineDosDevice = true; },
           text::kTempLetterFailed, Expect::Unchanged, true, true});
    // Without the physical drives the mapping can neither count the unlettered boot partition
    // nor place the disk in the firmware's order (no signature answers): it names no
    // partition for C: (rather than the boot partition's "1:1").
    Check(test::Win7BootPartitionProfile(),
          {"letters not defined, no physical drives",
           [](sim::Faults& f, DeployMachine&) {
               f.ignoreDefineDosDevice = true;
               f.physicalDrivesSilent = true;
           },
           text::kDiskOrderUnknown, Expect::Unchanged, true, true});
}

TEST(FaultInjection, ARefusalBeforeAnyChangeLeavesNothingToLookFor) {
    DeployMachine pc{test::Win7BootPartitionProfile()};
    pc.Write(pc.state.SystemDir + "\\new.gho", "image");
    const auto files = pc.Snapshot();
    StageContext ctx{pc.platform(), pc.state, false};  // stand-in payloads, not allowed here
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
    EXPECT_EQ(out.statusText, text::kStandIns);
    EXPECT_FALSE(out.recordBegun);
    EXPECT_EQ(pc.Snapshot(), files);
}

}  // namespace
}  // namespace qw
