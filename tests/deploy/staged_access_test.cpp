// Between the staging and the restart nobody but the administrators may change what the
// staging left: the RAM system runs the job and the images with full rights over the PC.
// Every file each flow leaves on each kind of PC carries the administrators' list; the files
// it only edits (boot.ini, the store) keep theirs; a rollback puts an earlier staging's files
// back with their list; and a cancel still takes everything away.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "deploy/cancel_staging.h"
#include "deploy/staging_journal.h"
#include "deploy_fixture.h"
#include "platform/sim/fault_platform.h"
#include "platform/sim/sim_file_ops.h"

namespace qw {
namespace {

namespace fs = std::filesystem;
using test::DeployMachine;
using test::Flow;

// Every file on the machine's volumes with its bytes, by host path.
std::map<fs::path, std::string> HostFiles(DeployMachine& pc) {
    std::map<fs::path, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(pc.machine().dir() / "volumes"))
        if (e.is_regular_file()) out[e.path()] = DeployMachine::ReadHost(e.path());
    return out;
}

bool AdminOnlyOnHost(DeployMachine& pc, const fs::path& host) {
    return IsAdminOnly(sim::StoredAccessList(pc.machine(), host).value_or(sim::InheritedAccess()));
}

std::string NameOf(const fs::path& host) { return ToLowerAscii(host.filename().string()); }

// What a staging left, against the files before it: the names of the files it created, and
// every file it created or rewrote that does not carry the administrators' list. Files edited
// in place keep their own list: boot.ini and the store are the system's, not the staging's.
struct Left {
    std::set<std::string> created;
    std::vector<std::string> open;
};

Left LeftSince(DeployMachine& pc, const std::map<fs::path, std::string>& before) {
    Left out;
    for (const auto& [host, bytes] : HostFiles(pc)) {
        const auto was = before.find(host);
        if (was != before.end() && was->second == bytes) continue;
        const std::string name = NameOf(host);
        if (was == before.end()) out.created.insert(name);
        const bool editedInPlace = was != before.end() && (name == "boot.ini" || name == "bcd");
        if (!editedInPlace && !AdminOnlyOnHost(pc, host)) out.open.push_back(host.string());
    }
    return out;
}

// The files a flow must leave, by name: the proof that the check above saw them.
std::set<std::string> Expected(Flow flow, bool bootIni) {
    const bool lasting = flow == Flow::RestoreEntry;
    std::set<std::string> names = {"qwstage.txt", "qwstage.key", bootIni ? "qwstage1.ini" : "qwstage1.bcd"};
    for (const char* n : lasting ? std::vector<const char*>{"ghost.rv_", "rv.ima", "rvldr"}
                                 : std::vector<const char*>{"ghost.ba_", "novari.ima", "nvldr"})
        names.insert(n);
    if (bootIni) names.insert(lasting ? "boot.rv" : "boot.in_");
    if (!bootIni) names.insert(lasting ? "rvldr.mbr" : "nvldr.mbr");
    // The lasting entry's store copy serves only its undo and goes at the end.
    if (!bootIni && !lasting) names.insert("bcd_");
    return names;
}

struct Family {
    const char* name;
    std::string profile;
    bool bootIni;
};

const std::vector<Family>& Families() {
    static const std::vector<Family> f = {
        {"XP, boot.ini on C:", test::XpProfile(), true},
        {"XP with an unlettered boot partition", test::XpBootPartitionProfile(), true},
        {"Windows 7 with an unlettered boot partition", test::Win7BootPartitionProfile(), false},
        {"Windows 7 on partition 1", test::Win7OnePartitionProfile(), false},
    };
    return f;
}

const Flow kFlows[] = {Flow::Reinstall, Flow::Restore, Flow::Backup, Flow::RestoreEntry};

void PutImages(DeployMachine& pc) {
    pc.Write(pc.state.SystemDir + "\\new.gho", "image");
    pc.Write("D:\\Images\\mine.gho", "image");
    pc.state.RestoreImagePath = "D:\\Images\\mine.gho";
}

// Nothing of the staging is left, and no file keeps a list of its own.
void ExpectCancelled(DeployMachine& pc, const std::map<fs::path, std::string>& before) {
    const CancelOutcome out = CancelPendingStaging(pc.platform());
    EXPECT_EQ(out.result, CancelResult::Cancelled) << out.text;
    EXPECT_EQ(HostFiles(pc), before);
    EXPECT_FALSE(fs::exists(pc.machine().dir() / "access.json"))
        << DeployMachine::ReadHost(pc.machine().dir() / "access.json");
}

TEST(StagedAccess, EveryFileEveryFlowLeavesIsTheAdministratorsAlone) {
    for (const auto& family : Families())
        for (Flow flow : kFlows) {
            SCOPED_TRACE(std::string(family.name) + ", " + test::FlowName(flow));
            DeployMachine pc{family.profile};
            PutImages(pc);
            const auto before = HostFiles(pc);
            ASSERT_TRUE(test::StageFlow(pc, flow).staged);
            const Left left = LeftSince(pc, before);
            EXPECT_TRUE(left.open.empty()) << "others may change: " << testing::PrintToString(left.open);
            const std::set<std::string> expected = Expected(flow, family.bootIni);
            EXPECT_TRUE(std::includes(left.created.begin(), left.created.end(), expected.begin(), expected.end()))
                << "created: " << testing::PrintToString(left.created);
            // The user's own files keep theirs.
            const auto image = pc.platform().fileOps.GetAccessList(pc.state.SystemDir + "\\new.gho");
            ASSERT_TRUE(image);
            EXPECT_FALSE(IsAdminOnly(*image));
            ExpectCancelled(pc, before);
        }
}

// Files an earlier program left under the staging's names, which every user may change, are
// replaced by files only the administrators may change, not written into.
TEST(StagedAccess, FilesOthersMayChangeAreReplaced) {
    for (const auto& family : {Families()[0], Families()[3]}) {
        SCOPED_TRACE(family.name);
        DeployMachine pc{family.profile};
        PutImages(pc);
        const std::vector<std::string> planted = {"C:\\nvldr", "C:\\Novari.ima", "C:\\nvldr.mbr"};
        for (const auto& f : planted) {
            pc.Write(f, "an earlier program's " + f);
            sim::StoreAccessList(pc.machine(), *pc.machine().HostPath(f),
                                 {kUsersSid, false, {{kUsersSid, kFileModify, true, false}}});
        }
        const auto before = HostFiles(pc);
        ASSERT_TRUE(test::StageFlow(pc, Flow::Reinstall).staged);
        const Left left = LeftSince(pc, before);
        EXPECT_TRUE(left.open.empty()) << "others may change: " << testing::PrintToString(left.open);
        for (const auto& f : planted) {
            if (!family.bootIni || f != "C:\\nvldr.mbr") {
                const auto list = pc.platform().fileOps.GetAccessList(f);
                ASSERT_TRUE(list) << f;
                EXPECT_TRUE(IsAdminOnly(*list)) << f;
            }
        }
    }
}

// A staging that fails puts an earlier pending staging's files back as that one left them:
// with the administrators' list.
TEST(StagedAccess, ARollbackPutsAnEarlierStagingsFilesBackWithTheirList) {
    struct Case {
        const char* name;
        std::string profile;
        std::function<void(sim::Faults&)> fault;
    } cases[] = {
        {"XP, boot.ini cannot be edited", test::XpProfile(),
         [](sim::Faults& f) { f.failWriteProfileString = {"boot.ini"}; }},
        {"Windows 7, the editor fails", test::Win7BootPartitionProfile(),
         [](sim::Faults& f) {
             f.fakeRun = {{"/displayorder", 1}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{c.profile};
        PutImages(pc);
        const auto before = HostFiles(pc);
        ASSERT_TRUE(test::StageFlow(pc, Flow::Reinstall).staged);
        sim::FaultPlatform faulty(pc.platform());
        c.fault(faulty.faults());
        ASSERT_FALSE(test::StageFlow(faulty.platform(), pc, Flow::Backup).staged);
        ASSERT_FALSE(faulty.fired().empty()) << "the fault never fired";
        const Left left = LeftSince(pc, before);
        EXPECT_TRUE(left.open.empty()) << "others may change: " << testing::PrintToString(left.open);
        const std::set<std::string> expected = Expected(Flow::Reinstall, c.profile == test::XpProfile());
        EXPECT_TRUE(std::includes(left.created.begin(), left.created.end(), expected.begin(), expected.end()))
            << "created: " << testing::PrintToString(left.created);
        ExpectCancelled(pc, before);
    }
}

// The journal puts a file the staging replaced or deleted back with the list it had: an
// earlier staging's job stays the administrators', the user's file stays the user's.
TEST(StagedAccess, TheJournalPutsAFileBackWithTheListItHad) {
    for (const bool adminOnly : {true, false}) {
        SCOPED_TRACE(adminOnly ? "an earlier staging's job" : "the user's file");
        DeployMachine pc{test::Win7OnePartitionProfile()};
        FileOps& ops = pc.platform().fileOps;
        const std::string file = "C:\\Ghost.ba_";
        ASSERT_TRUE(adminOnly ? ops.WriteFileAdminOnly(file, "earlier job") : ops.WriteFile(file, "earlier job"));
        StagingJournal journal(ops, pc.platform().files);
        journal.Remember(file);
        ASSERT_TRUE(ops.DeleteFile(file));
        EXPECT_TRUE(journal.Restore().empty());
        EXPECT_EQ(pc.Read(file), "earlier job");
        const auto list = ops.GetAccessList(file);
        ASSERT_TRUE(list);
        EXPECT_EQ(IsAdminOnly(*list), adminOnly);
    }
}

}  // namespace
}  // namespace qw
