// A program without a carried editor (the build with the real payloads) runs the system's own
// bcdedit.exe, in place: every flow stages, boots and cancels with it, and the system's file
// is never written or deleted.
#include "deploy/store_editor.h"

#include <gtest/gtest.h>

#include <functional>

#include "deploy/cancel_staging.h"
#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"

namespace qw {
namespace {

using sim::BootOutcome;
using test::DeployMachine;
using test::Flow;

const char* const kSystemEditorFile = "C:\\Windows\\System32\\bcdedit.exe";
const char* const kSystemEditorBytes = "the system's own editor";

std::string SystemEditor() {
    return std::string(", \"C:\\\\Windows\\\\System32\\\\bcdedit.exe\": \"") + kSystemEditorBytes + "\"";
}

struct Bitness {
    const char* name;
    const char* extra;       // profile members
    const char* editorPath;  // as the command lines name it
};

const Bitness kBitness[] = {
    {"32-bit Windows", R"(, "wow64": false)", "C:\\Windows\\System32\\bcdedit.exe"},
    {"no IsWow64Process (older Windows)", R"(, "wow64": null)", "C:\\Windows\\System32\\bcdedit.exe"},
    {"64-bit Windows (WOW64)", R"(, "wow64": true, "native_architecture": 9)", "C:\\Windows\\Sysnative\\bcdedit.exe"},
};

TEST(StoreEditor, TheCarriedEditorOrTheSystemsForTheProgramsBitness) {
    for (const auto& b : kBitness) {
        SCOPED_TRACE(b.name);
        DeployMachine pc{test::Win7OnePartitionProfile(SystemEditor(), b.extra)};
        const StoreEditor carried = LocateStoreEditor(pc.platform());
        EXPECT_EQ(carried.path, "C:\\Temp\\BCDEdit.exe");
        EXPECT_TRUE(carried.carried);

        pc.payloads.Remove("NT6", "EDI");
        const StoreEditor system = LocateStoreEditor(pc.platform());
        EXPECT_EQ(system.path, b.editorPath);
        EXPECT_FALSE(system.carried);
        EXPECT_TRUE(PrepareStoreEditor(pc.platform(), system)) << "the machine's file is found by that path";
        ReleaseStoreEditor(pc.platform(), system);
        EXPECT_EQ(pc.Read(kSystemEditorFile), kSystemEditorBytes) << "the system's editor stays";
    }
}

// Every command line of the editor starts with the system's editor; the carried one is never
// written to TEMP.
void ExpectOnlyTheSystemEditorRan(DeployMachine& pc, const Bitness& b) {
    int editorRuns = 0;
    for (const std::string& line : pc.EventLines("run ")) {
        if (line.find("bcdedit") == std::string::npos && line.find("BCDEdit") == std::string::npos) continue;
        ++editorRuns;
        EXPECT_EQ(line.rfind("\"" + std::string(b.editorPath) + "\" /", 0), 0u) << line;
    }
    EXPECT_GT(editorRuns, 0);
    EXPECT_FALSE(pc.Exists("C:\\Temp\\BCDEdit.exe"));
    EXPECT_EQ(pc.Read(kSystemEditorFile), kSystemEditorBytes);
}

TEST(StoreEditor, EveryFlowStagesBootsAndCancelsWithTheSystemsEditor) {
    const std::pair<const char*, std::function<std::string(const std::string&, const std::string&)>> layouts[] = {
        {"boot partition", [](const std::string& f, const std::string& e) { return test::Win7BootPartitionProfile(f, e); }},
        {"partition 1", [](const std::string& f, const std::string& e) { return test::Win7OnePartitionProfile(f, e); }},
    };
    for (const auto& b : kBitness)
        for (const auto& l : layouts)
            for (Flow flow : {Flow::Reinstall, Flow::Restore, Flow::Backup, Flow::RestoreEntry}) {
                // Named copies: a lambda may not capture a structured binding in C++17 clang.
                const char* layout = l.first;
                const auto& profile = l.second;
                SCOPED_TRACE(std::string(b.name) + ", " + layout + ", flow " + std::to_string(static_cast<int>(flow)));
                const auto make = [&] {
                    auto pc = std::make_unique<DeployMachine>(profile(SystemEditor(), b.extra));
                    pc->payloads.Remove("NT6", "EDI");
                    pc->Write(pc->state.SystemDir + "\\new.gho", "not an image");
                    pc->Write("D:\\Images\\mine.gho", "not an image either");
                    pc->state.RestoreImagePath = "D:\\Images\\mine.gho";
                    return pc;
                };
                // Staged and booted: the loader starts.
                auto booted = make();
                const StageOutcome staged = test::StageFlow(*booted, flow);
                ASSERT_TRUE(staged.staged) << staged.statusText;
                ExpectOnlyTheSystemEditorRan(*booted, b);
                const auto& store = booted->Store();
                EXPECT_TRUE(store.Find(flow == Flow::RestoreEntry ? kRestoreEntryId : kReinstallEntryId));
                if (flow != Flow::RestoreEntry) {
                    const sim::BootReport boot = sim::BootOnce(booted->machine());
                    EXPECT_EQ(boot.outcome, BootOutcome::RamDisk) << boot.Text();
                }

                // Staged and cancelled: everything as before, the system's editor included.
                auto cancelled = make();
                const auto before = cancelled->Snapshot();
                ASSERT_TRUE(test::StageFlow(*cancelled, flow).staged);
                cancelled->ClearEvents();
                const CancelOutcome out = CancelPendingStaging(cancelled->platform());
                EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
                ExpectOnlyTheSystemEditorRan(*cancelled, b);
                EXPECT_EQ(cancelled->Snapshot(), before);
            }
}

TEST(StoreEditor, WithoutAnyEditorTheFlowReportsTheExtractionError) {
    for (const auto& b : kBitness) {
        SCOPED_TRACE(b.name);
        DeployMachine pc{test::Win7OnePartitionProfile("", b.extra)};
        pc.payloads.Remove("NT6", "EDI");
        pc.Write(pc.state.SystemDir + "\\new.gho", "not an image");
        const auto before = pc.Snapshot();
        const StageOutcome out = test::StageFlow(pc, Flow::Reinstall);
        EXPECT_FALSE(out.staged);
        EXPECT_EQ(out.statusText, stage_text::kExtractionFailed);
        EXPECT_TRUE(pc.EventLines("run ").empty()) << "no editor ran";
        EXPECT_EQ(pc.Snapshot(), before) << "the staging was taken back";
    }
}

}  // namespace
}  // namespace qw
