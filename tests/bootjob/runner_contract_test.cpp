// The boot-time runner's contract over an in-memory PC: which drive it takes, what it puts
// back and deletes, how it runs the job, and what it logs.
#include "boottime/contract.h"

#include <gtest/gtest.h>

#include "bootjob/fake_machine.h"
#include "bootjob/job_attempts.h"

namespace qw::boottime {
namespace {

using test::FakeFiles;
using test::FakeMachine;

// The PC's disk (MBR signature 1a2b3c4d) and its partitions at 1, 2 and 3 MiB, as a job
// names them besides their numbers.
const std::string kP1 = "mbr:1a2b3c4d@1048576", kP2 = "mbr:1a2b3c4d@2097152", kP3 = "mbr:1a2b3c4d@3145728";
const std::string kOldDigest = "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318";
const std::string kNewDigest = "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a";

// The staging's own switches after the error file.
std::string Own(const std::string& src, const std::string& dst, const std::string& digest = "") {
    return " -qwsrc=" + src + " -qwdst=" + dst + (digest.empty() ? "" : " -qwimage=sha256:" + digest);
}

const std::string kRestoreLine =
    "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:2 -fro -crcignore -sure -rb "
    "-fx -afile=\"GHOSTERR.TXT\"" + Own(kP3, kP2, kOldDigest);
const std::string kBackupLine =
    "Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
    "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"" + Own(kP2, kP3);

bool Has(const FakeFiles& f, const std::string& path) { return f.files.count(path) > 0; }
std::string Text(const FakeFiles& f, const std::string& path) {
    const auto it = f.files.find(path);
    return it == f.files.end() ? "<missing>" : it->second.bytes;
}
uint32_t Attr(const FakeFiles& f, const std::string& path) { return f.files.at(path).attributes; }

class RunnerContract : public ::testing::Test {
protected:
    FakeMachine pc;
    std::string console;
    BootLog log{[this](const std::string& l) { console += l; }};

    // A Windows 7 PC: sda1 the unlettered boot partition, sda2 C:, sda3 D:.
    void SetUp() override {
        auto& d = pc.AddDisk("sda", 3);
        d.info.mbrSignature = 0x1a2b3c4d;
        d.info.partitions[1].windowsLetter = 'C';
        d.info.partitions[2].windowsLetter = 'D';
    }
    FakeFiles& V(const std::string& device) { return pc.Files(device); }

    // Stages a one-shot set on the boot partition as the staging leaves it; names in the
    // case the staging writes them.
    void StageOneShot(const std::string& device, const std::string& job) {
        auto& f = V(device);
        f.files["Novari.ima"] = {"ramdisk", kProtected};
        f.files["nvldr"] = {"loader", kProtected};
        f.files["nvldr.mbr"] = {"sector", kProtected};
        if (!job.empty()) f.files["Ghost.ba_"] = {job, kArchive};
        f.files["Boot/BCD"] = {"store with the one-time entry", kArchive};
        f.files["Boot/BCD_"] = {"old store", kArchive};
        f.files["bootmgr"] = {"boot manager", kProtected};
    }
    RunResult Run(const std::string& set) { return RunBootSet({set, "/" + std::string(set == "one-shot" ? "Novari.ima" : "RV.ima"), "", "", ""}, pc, log); }
    bool Logged(const std::string& part) const { return console.find(part) != std::string::npos; }
};

TEST_F(RunnerContract, OneShotWithAJobRunsTheToolThenRestoresTheBootPathAndCleansUp) {
    StageOneShot("/dev/sda1", kRestoreLine + "\r\nrestart\r\n");
    auto& boot = V("/dev/sda1");
    boot.files["BOOT.IN_"] = {"[boot loader]\r\n", kArchive};
    boot.files["boot.ini"] = {"changed", kProtected};
    for (const char* f : {"hiberfil.sys", "PAGEFILE.SYS", "bootlog.txt"}) boot.files[f] = {"x", kProtected | kArchive};
    V("/dev/sda2").files["Windows/System32/ntoskrnl.exe"] = {"kernel", kArchive};
    pc.toolResult = {true, 1, true, "Ghost aborted: disk full\r\nline two\r\n", "", ""};

    const RunResult r = Run("one-shot");

    EXPECT_EQ(r.drive, "E:") << console;  // C: and D: are Windows', the boot partition is next
    ASSERT_TRUE(pc.toolRan) << console;
    EXPECT_EQ(pc.openVolumesWhenToolRan, 0);
    EXPECT_EQ(pc.toolJobLine, kRestoreLine);
    EXPECT_EQ(pc.toolArgs, (std::vector<std::string>{"-nousb", "-clone,mode=pload,src=1:3\\QWGhost\\System\\image.gho:1,dst=1:2",
                                                     "-fro", "-crcignore", "-sure", "-rb", "-fx", "-afile=GHOSTERR.TXT",
                                                     "-qwsrc=" + kP3, "-qwdst=" + kP2, "-qwimage=sha256:" + kOldDigest}));
    EXPECT_EQ(r.toolExitStatus, 1);
    EXPECT_EQ(Text(boot, "Boot/BCD"), "old store");
    EXPECT_EQ(Text(boot, "boot.ini"), "[boot loader]\r\n");
    EXPECT_EQ(Attr(boot, "boot.ini") & kProtected, kProtected);
    for (const char* gone : {"Ghost.ba_", "ghost.try", "Novari.ima", "nvldr", "nvldr.mbr", "Boot/BCD_", "BOOT.IN_",
                             "hiberfil.sys", "PAGEFILE.SYS", "bootlog.txt"})
        EXPECT_FALSE(Has(boot, gone)) << gone;
    EXPECT_TRUE(Has(boot, "bootmgr"));
    EXPECT_EQ(Text(V("/dev/sda2"), "Windows/System32/ntoskrnl.exe"), "kernel");
    EXPECT_EQ(pc.openVolumes, 0);
    // The file log holds what the console showed, CR LF lines, the tool's error file included.
    const std::string file = Text(boot, "qwboot.log");
    for (const char* part : {"qwrunner: working on E: = /dev/sda1", "qwrunner: deleted E:\\Novari.ima",
                             "qwrunner: running the imaging tool with [-nousb]", "status 1\r\n",
                             "qwrunner:   Ghost aborted: disk full\r\n", "qwrunner:   line two\r\n",
                             "qwrunner: job line 2: restart; restarting\r\n"})
        EXPECT_NE(file.find(part), std::string::npos) << part << "\n" << file;
    EXPECT_NE(console.find("qwrunner: job line 2: restart; restarting\n"), std::string::npos) << console;
}

// What the PC holds when the imaging tool starts: the job, its marker and the boot path to the
// RAM disk are still there, written before every volume was unmounted.
TEST_F(RunnerContract, TheJobAndTheBootPathStayWhileTheToolRuns) {
    StageOneShot("/dev/sda1", kRestoreLine + "\r\nrestart\r\n");
    std::map<std::string, test::FakeFile> seen;
    pc.toolEffect = [&seen](FakeMachine& m) { seen = m.Files("/dev/sda1").files; };
    Run("one-shot");
    ASSERT_TRUE(pc.toolRan) << console;
    EXPECT_EQ(pc.openVolumesWhenToolRan, 0);
    ASSERT_TRUE(seen.count("Ghost.ba_")) << console;
    ASSERT_TRUE(seen.count("ghost.try")) << console;
    EXPECT_EQ(seen.at("ghost.try").bytes, "1\r\n");
    EXPECT_EQ(seen.at("ghost.try").attributes, kArchive);
    EXPECT_EQ(seen.at("Boot/BCD").bytes, "store with the one-time entry");
    for (const char* kept : {"Novari.ima", "nvldr", "nvldr.mbr", "Boot/BCD_"}) EXPECT_TRUE(seen.count(kept)) << kept;
    // The log so far is on the drive too, for a start that never comes back.
    EXPECT_NE(seen.at("qwboot.log").bytes.find("running the imaging tool with"), std::string::npos);
}

// Starts of one one-shot job, each ending its tool one way, and what the drive holds after
// the last: the job kept for a second attempt after a power cut or a failure after writing,
// never a third.
TEST_F(RunnerContract, AnUnfinishedJobRunsOnceMoreThenGivesTheOldBootMenuBack) {
    enum Tool { Cut = -1, NotRun = -2, NotStarted = -3 };
    struct Case {
        const char* name;
        std::vector<int> starts;  // the tool's exit status at each start, or Cut / NotRun / NotStarted
        bool jobStays;            // after the last start
        std::string marker;       // ghost.try after the last start, "" when gone
        std::vector<std::string> logged;
    } cases[] = {
        {"done", {0}, false, "", {"the job is done"}},
        {"refused", {1}, false, "",
         {"failed before it touched partition 1:2 (C: = /dev/sda2): the job is dropped and the old boot path is back"}},
        {"never started", {NotStarted}, false, "", {"did not start, so partition 1:2 (C: = /dev/sda2) is untouched"}},
        {"failed after writing", {3}, true, "1\r\n",
         {"stopped after it began writing partition 1:2 (C: = /dev/sda2) (status 3): the job stays for one more "
          "attempt at the next start"}},
        {"killed by a signal", {139}, true, "1\r\n", {"(status 139): the job stays for one more attempt"}},
        {"failed after writing, then done", {3, 0}, false, "",
         {"the previous run of this job did not finish (E:\\ghost.try says attempt 1)", "attempt 2 of 2",
          "the job is done"}},
        {"cut, then done", {Cut, 0}, false, "", {"says attempt 1)", "the job is done"}},
        {"cut", {Cut}, true, "1\r\n", {"wrote E:\\ghost.try: attempt 1 of 2"}},
        {"cut twice", {Cut, Cut}, true, "2\r\n", {"wrote E:\\ghost.try: attempt 2 of 2"}},
        {"cut twice, then the boot menu is back", {Cut, Cut, NotRun}, false, "",
         {"says attempt 2)", "the restore did not finish twice; partition 1:2 (C: = /dev/sda2) may be incomplete; "
                             "the job is given up and the old boot menu is back"}},
        {"failed after writing twice", {3, 3}, false, "", {"the restore did not finish twice"}},
        {"cut, then failed after writing", {Cut, 3}, false, "", {"the restore did not finish twice"}},
        {"cut, then refused", {Cut, 1}, false, "", {"failed before it touched"}},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageOneShot("/dev/sda1", kRestoreLine + "\r\nrestart\r\n");
        auto& boot = V("/dev/sda1");
        int runs = 0;
        for (const int start : c.starts) {
            pc.powerCutDuringTool = start == Cut;
            pc.toolResult = start == NotStarted ? ToolResult{false, 127, false, "", "/sbin/qwghost could not be started", ""}
                                                : ToolResult{true, start, false, "", "", ""};
            try {
                Run("one-shot");
            } catch (const FakeMachine::PowerCut&) {
            }
            runs += start != NotRun;
            EXPECT_EQ(pc.openVolumes, 0) << c.name;
        }
        EXPECT_EQ(pc.toolRuns, runs) << c.name << "\n" << console;
        EXPECT_EQ(Has(boot, "Ghost.ba_"), c.jobStays) << c.name << "\n" << console;
        EXPECT_EQ(Text(boot, "ghost.try"), c.marker.empty() ? "<missing>" : c.marker) << c.name;
        // The boot path leads to the RAM disk exactly while the job stays.
        EXPECT_EQ(Text(boot, "Boot/BCD"), c.jobStays ? "store with the one-time entry" : "old store") << c.name;
        for (const char* set : {"Novari.ima", "nvldr", "nvldr.mbr", "Boot/BCD_"})
            EXPECT_EQ(Has(boot, set), c.jobStays) << c.name << ": " << set;
        for (const auto& l : c.logged) EXPECT_TRUE(Logged(l)) << c.name << ": " << l << "\n" << console;
        // A start that came back wrote its lines to the drive's log.
        if (c.starts.back() != Cut) {
            for (const auto& l : c.logged)
                EXPECT_NE(Text(boot, "qwboot.log").find(l), std::string::npos) << c.name << ": " << l;
        }
    }
}

TEST_F(RunnerContract, AMarkerWithoutAJobIsDeleted) {
    StageOneShot("/dev/sda1", "");
    auto& boot = V("/dev/sda1");
    boot.files["GHOST.TRY"] = {"1\r\n", kArchive};
    Run("one-shot");
    EXPECT_FALSE(pc.toolRan);
    EXPECT_FALSE(Has(boot, "GHOST.TRY"));
    EXPECT_EQ(Text(boot, "Boot/BCD"), "old store");
    EXPECT_TRUE(Logged("deleted E:\\ghost.try")) << console;
    EXPECT_TRUE(Logged("E:\\ghost.try belonged to no job")) << console;
}

// A restore onto the drive that holds the set (XP on one partition) formats it: afterwards the
// runner finds the image's files there and leaves them as they are.
TEST_F(RunnerContract, ARestoreOntoTheDriveWorkedOnLeavesTheImagesFilesAlone) {
    const std::string ontoItself =
        "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:1 -fro -crcignore -sure "
        "-rb -fx -afile=\"GHOSTERR.TXT\"" + Own(kP3, kP1, kOldDigest);
    for (const int status : {0, 3}) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageOneShot("/dev/sda1", ontoItself + "\r\nrestart\r\n");
        pc.toolResult = {true, status, false, "", "", ""};
        pc.toolEffect = [](FakeMachine& m) {
            m.Files("/dev/sda1").files = {{"boot.in_", {"the image's own file", kArchive}},
                                          {"Boot/BCD", {"the image's store", kArchive}}};
        };
        Run("one-shot");
        auto& boot = V("/dev/sda1");
        EXPECT_TRUE(Logged("E:\\Ghost.ba_ is gone: the imaging tool rewrote E:; nothing more is done there")) << console;
        EXPECT_EQ(Text(boot, "boot.in_"), "the image's own file") << status;
        EXPECT_EQ(Text(boot, "Boot/BCD"), "the image's store") << status;
        EXPECT_FALSE(Has(boot, "ghost.try")) << status;
        EXPECT_NE(Text(boot, "qwboot.log").find("is gone: the imaging tool rewrote"), std::string::npos);
    }
}

// A backup of the drive that holds the set must not take the set into its image: the set goes
// before the tool runs, as a job that is not run again.
TEST_F(RunnerContract, ABackupOfTheDriveWorkedOnTakesTheSetAwayFirst) {
    const std::string dumpItself =
        "Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
        "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"" + Own(kP1, kP3);
    const std::string dumpOther = kBackupLine;
    for (const auto& [line, setStays] : {std::pair{dumpItself, false}, std::pair{dumpOther, true}}) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageOneShot("/dev/sda1", line + "\r\nrestart\r\n");
        std::map<std::string, test::FakeFile> seen;
        pc.toolEffect = [&seen](FakeMachine& m) { seen = m.Files("/dev/sda1").files; };
        pc.powerCutDuringTool = true;
        EXPECT_THROW(Run("one-shot"), FakeMachine::PowerCut);
        for (const char* f : {"Ghost.ba_", "ghost.try", "Novari.ima", "Boot/BCD_"})
            EXPECT_EQ(seen.count(f) > 0, setStays) << line << ": " << f;
        EXPECT_EQ(Text(V("/dev/sda1"), "Boot/BCD"), setStays ? "store with the one-time entry" : "old store");
        EXPECT_EQ(Logged("the backup dumps E: itself, which holds the set"), !setStays) << console;
    }
}

// Without a marker a job that keeps failing after writing would run at every start: when
// ghost.try cannot be written, the set goes before the tool runs, as it did before.
TEST_F(RunnerContract, AJobWhoseAttemptsCannotBeCountedRunsOnlyOnce) {
    StageOneShot("/dev/sda1", kRestoreLine + "\r\nrestart\r\n");
    auto& boot = V("/dev/sda1");
    boot.folders.push_back("ghost.try");  // a folder in the marker's place: the write fails
    std::map<std::string, test::FakeFile> seen;
    pc.toolEffect = [&seen](FakeMachine& m) { seen = m.Files("/dev/sda1").files; };
    pc.toolResult = {true, 3, false, "", "", ""};
    Run("one-shot");
    ASSERT_TRUE(pc.toolRan) << console;
    for (const char* gone : {"Ghost.ba_", "Novari.ima", "Boot/BCD_"}) EXPECT_FALSE(seen.count(gone)) << gone;
    EXPECT_EQ(seen.at("Boot/BCD").bytes, "old store");
    EXPECT_TRUE(Logged("the job's attempts cannot be counted")) << console;
    EXPECT_FALSE(Has(boot, "Ghost.ba_"));
}

TEST(JobAttempts, MarkerTextAndToolEnds) {
    EXPECT_EQ(bootjob::AttemptText(2), "2\r\n");
    struct Case {
        std::string bytes;
        int attempt;
    } markers[] = {{"1\r\n", 1}, {"2\r\n", 2}, {"2", 2}, {"", 1}, {"x", 1}, {"0\r\n", 1}, {"7\r\n", 2}, {"123", 2}};
    for (const auto& m : markers) EXPECT_EQ(bootjob::AttemptOf(m.bytes), m.attempt) << m.bytes;
    using bootjob::ToolEnd;
    EXPECT_EQ(bootjob::ToolEndOf(true, 0), ToolEnd::Done);
    EXPECT_EQ(bootjob::ToolEndOf(true, 1), ToolEnd::Untouched);
    EXPECT_EQ(bootjob::ToolEndOf(false, 127), ToolEnd::Untouched);
    EXPECT_EQ(bootjob::ToolEndOf(true, bootjob::kToolStatusTargetTouched), ToolEnd::Unfinished);
    EXPECT_EQ(bootjob::ToolEndOf(true, 2), ToolEnd::Unfinished);
    EXPECT_EQ(bootjob::ToolEndOf(true, 137), ToolEnd::Unfinished);
}

TEST_F(RunnerContract, OneShotWithoutAJobPutsTheOldBootPathBackAndRunsNothing) {
    StageOneShot("/dev/sda1", "");
    auto& boot = V("/dev/sda1");
    boot.files["hiberfil.sys"] = {"x", kArchive};
    Run("one-shot");
    EXPECT_FALSE(pc.toolRan);
    EXPECT_EQ(Text(boot, "Boot/BCD"), "old store");
    for (const char* gone : {"Novari.ima", "nvldr", "nvldr.mbr", "Boot/BCD_"}) EXPECT_FALSE(Has(boot, gone)) << gone;
    EXPECT_TRUE(Has(boot, "hiberfil.sys")) << "only a job's run deletes it";
    EXPECT_NE(Text(boot, "qwboot.log").find("no job: the old boot path is back; restarting"), std::string::npos);
    EXPECT_EQ(pc.openVolumes, 0);
}

TEST_F(RunnerContract, RestoreEntryKeepsItsJobProtectedAndRestoresNothing) {
    auto& boot = V("/dev/sda1");
    boot.files["RV.ima"] = {"ramdisk", kProtected};
    boot.files["rvldr"] = {"loader", kProtected};
    boot.files["Ghost.RV_"] = {kRestoreLine + "\r\nrestart\r\n", kArchive};
    boot.files["Boot/BCD"] = {"store with the lasting entry", kArchive};
    boot.files["Boot/BCD_"] = {"a copy of another staging", kArchive};
    boot.files["pagefile.sys"] = {"x", kArchive};
    Run("restore-entry");
    ASSERT_TRUE(pc.toolRan) << console;
    EXPECT_EQ(pc.openVolumesWhenToolRan, 0);
    EXPECT_EQ(Text(boot, "Ghost.RV_"), kRestoreLine + "\r\nrestart\r\n");
    EXPECT_EQ(Attr(boot, "Ghost.RV_"), kProtected | kArchive);
    for (const char* kept : {"RV.ima", "rvldr", "Boot/BCD_", "pagefile.sys"}) EXPECT_TRUE(Has(boot, kept)) << kept;
    EXPECT_EQ(Text(boot, "Boot/BCD"), "store with the lasting entry");
    EXPECT_NE(Text(boot, "qwboot.log").find("it stays, protected"), std::string::npos);
}

// The drive worked on is the last letter from C to Z holding the image, whichever the BIOS
// order or GRUB's choice; unreadable partitions are skipped and named in the log.
TEST_F(RunnerContract, TheLastReadableDriveHoldingTheImageWins) {
    struct Case {
        std::vector<std::string> holding;  // devices with a staged set
        std::vector<std::string> unreadable;
        std::string drive;                 // the drive worked on, "" for none
        std::string device;
    } cases[] = {
        {{"/dev/sda1"}, {}, "E:", "/dev/sda1"},
        {{"/dev/sda1", "/dev/sda2"}, {}, "E:", "/dev/sda1"},        // E: (sda1) after C: (sda2)
        {{"/dev/sda2", "/dev/sdb1"}, {}, "F:", "/dev/sdb1"},
        {{"/dev/sda2", "/dev/sdb1"}, {"/dev/sdb1"}, "C:", "/dev/sda2"},
        {{"/dev/sdb1"}, {"/dev/sda3"}, "F:", "/dev/sdb1"},           // D: unreadable keeps its letter
        {{}, {}, "", ""},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        pc.AddDisk("sdb", 1);
        for (const auto& d : c.holding) StageOneShot(d, kRestoreLine + "\r\nrestart\r\n");
        for (const auto& d : c.unreadable) V(d).unreadable = true;
        const RunResult r = Run("one-shot");
        EXPECT_EQ(r.drive, c.drive) << console;
        for (const auto& d : c.holding) {
            const bool workedOn = d == c.device;
            EXPECT_EQ(Has(V(d), "Novari.ima"), !workedOn) << d << "\n" << console;
            EXPECT_EQ(Text(V(d), "Boot/BCD"), workedOn ? "old store" : "store with the one-time entry") << d;
        }
        for (const auto& d : c.unreadable) EXPECT_NE(console.find("skipped " + d + ": cannot mount it"), std::string::npos) << console;
        EXPECT_EQ(pc.toolRan, !c.drive.empty());
        if (c.drive.empty()) {
            EXPECT_TRUE(Logged("no drive from C to Z holds Novari.ima")) << console;
        }
        EXPECT_EQ(pc.openVolumes, 0);
    }
}

TEST_F(RunnerContract, AJobThatIsNoCloneCommandIsRefusedAfterTheBootPathIsBack) {
    struct Case {
        std::string job;
        std::string logged;
    } cases[] = {
        {"format c: /q\r\nrestart\r\n", "job refused: Bad command or file name: format"},
        {"Ghost.exe -clone,mode=copy,src=1,dst=2 -sure\r\nrestart\r\n", "job refused: clone mode copy"},
        {"\r\n", "job refused: empty line"},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageOneShot("/dev/sda1", c.job);
        Run("one-shot");
        EXPECT_FALSE(pc.toolRan) << c.job;
        EXPECT_TRUE(Logged(c.logged)) << console;
        auto& boot = V("/dev/sda1");
        EXPECT_EQ(Text(boot, "Boot/BCD"), "old store") << c.job;
        EXPECT_FALSE(Has(boot, "Ghost.ba_")) << c.job;
        EXPECT_FALSE(Has(boot, "Novari.ima")) << c.job;
        EXPECT_NE(Text(boot, "qwboot.log").find(c.logged), std::string::npos) << c.job;
    }
}

// The job is code page 936: the tool gets its line and arguments in UTF-8, the names'
// encoding on the volumes; bytes that are no such text refuse the job before the tool runs.
TEST_F(RunnerContract, TheJobIsReadFromCodePage936IntoUtf8) {
    const auto line = [](const std::string& path) {
        return "Ghost.exe -nousb -clone,mode=pload,src=\"1:3" + path + ":1\",dst=1:2 -sure -rb -afile=\"GHOSTERR.TXT\"" +
               Own(kP3, kP2, kOldDigest);
    };
    struct Case {
        const char* what;
        std::string job;
        std::string toolPath;  // the path in the tool's -clone argument, "" when refused
        std::string logged;
    } cases[] = {
        {"an ASCII path", line("\\QWGhost\\System\\image.gho") + "\r\nrestart\r\n", "\\QWGhost\\System\\image.gho",
         "job line 1: " + line("\\QWGhost\\System\\image.gho")},
        {"a Chinese path", line("\\QWGhost\\System\\\xC9\xEE\xB6\xC8win7.gho") + "\r\nrestart\r\n",
         "\\QWGhost\\System\\深度win7.gho", "job line 1: " + line("\\QWGhost\\System\\深度win7.gho")},
        {"a mixed-case Latin path", line("\\QWGhost\\Syst\xA8\xA8me\\\xA8\xA6t\xA8\xA6.GHO") + "\r\nrestart\r\n",
         "\\QWGhost\\Système\\été.GHO", "job line 1: " + line("\\QWGhost\\Système\\été.GHO")},
        {"a second byte that is a backslash", line("\\QWGhost\\\x81\\.gho") + "\r\nrestart\r\n", "\\QWGhost\\乗.gho",
         "job line 1: " + line("\\QWGhost\\乗.gho")},
        {"invalid bytes", line("\\QWGhost\\\xFF.gho") + "\r\nrestart\r\n", "",
         "job refused: it is no code page 936 text: byte 0xFF at offset 52 is no character of code page 936; "
         "restarting"},
        {"a lead byte without its second byte", line("\\QWGhost\\\xC9") + "\r\nrestart\r\n", "",
         "is followed by 0x3A, which is no second byte; restarting"},
        {"a trailing lead byte", line("\\a.gho") + "\r\nrestart\r\n\xC9", "",
         "lead byte 0xC9 at offset " + std::to_string(line("\\a.gho").size() + 11) +
             " ends the text without its second byte; restarting"},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageOneShot("/dev/sda1", c.job);
        Run("one-shot");
        EXPECT_EQ(pc.toolRan, !c.toolPath.empty()) << c.what << "\n" << console;
        EXPECT_TRUE(Logged(c.logged)) << c.what << "\n" << console;
        EXPECT_NE(Text(V("/dev/sda1"), "qwboot.log").find(c.logged), std::string::npos) << c.what;
        if (c.toolPath.empty()) {
            EXPECT_TRUE(Logged("job line 1 (bytes): Ghost.exe -nousb")) << console;
            EXPECT_FALSE(Has(V("/dev/sda1"), "Ghost.ba_")) << "a one-shot job is taken even when refused";
            continue;
        }
        EXPECT_EQ(pc.toolJobLine, c.logged.substr(std::string("job line 1: ").size())) << c.what;
        ASSERT_EQ(pc.toolArgs.size(), 8u) << c.what;
        EXPECT_EQ(pc.toolArgs[1], "-clone,mode=pload,src=1:3" + c.toolPath + ":1,dst=1:2") << c.what;
    }
}

// A backup that wrote the image the lasting restore entry restores gives that entry's job the
// new image's digest, in the job file itself: line 1's digest replaced (or added), the rest of
// the file and its attributes as they were. Any other ending or image leaves the job alone.
TEST_F(RunnerContract, ABackupGivesTheLastingRestoreEntryTheNewImagesDigest) {
    const std::string bak = "\\QWGhost\\SystemBak\\QWOSBAK.GHO";
    const auto restore = [](const std::string& from, const std::string& path, const std::string& digest) {
        return "Ghost.exe -nousb -clone,mode=pload,src=\"1:3" + path + ":1\",dst=1:2 -fro -crcignore -sure -rb -fx "
               "-afile=\"GHOSTERR.TXT\"" + Own(from, kP2, digest);
    };
    const auto backup = [](const std::string& src, const std::string& path) {
        return "Ghost.exe -nousb -clone,mode=pdump,src=\"1:" + src.substr(src.size() - 7, 1) + "\",dst=\"1:3" + path +
               "\" -sure -rb -crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"" + Own(src, kP3);
    };
    struct Case {
        const char* what;
        std::string backupJob;    // the one-shot job (code page 936 bytes)
        std::string restoreJob;   // line 1 of ghost.RV_
        std::string device;       // where ghost.RV_ lies
        ToolResult tool;
        std::string line1After;   // "" when ghost.RV_ is left as it was
        std::string logged;       // "" when nothing is said of it
    } cases[] = {
        {"recorded over the old digest, the names in another case", backup(kP2, bak),
         restore(kP3, "\\qwghost\\systembak\\qwosbak.gho", kOldDigest), "/dev/sda1",
         {true, 0, false, "", "", kNewDigest}, restore(kP3, "\\qwghost\\systembak\\qwosbak.gho", kNewDigest),
         "E:\\Ghost.RV_ now names the new image's SHA-256 " + kNewDigest},
        {"recorded where the entry had none yet", backup(kP2, bak), restore(kP3, bak, ""), "/dev/sda1",
         {true, 0, false, "", "", kNewDigest}, restore(kP3, bak, kNewDigest), "now names the new image's SHA-256"},
        {"recorded on another drive than the set's", backup(kP2, bak), restore(kP3, bak, kOldDigest), "/dev/sda3",
         {true, 0, false, "", "", kNewDigest}, restore(kP3, bak, kNewDigest),
         "D:\\Ghost.RV_ now names the new image's SHA-256"},
        {"recorded when the backup dumps the drive that holds the set", backup(kP1, bak), restore(kP3, bak, kOldDigest),
         "/dev/sda1", {true, 0, false, "", "", kNewDigest}, restore(kP3, bak, kNewDigest),
         "E:\\Ghost.RV_ now names the new image's SHA-256"},
        {"a Chinese image name in code page 936", backup(kP2, "\\QWGhost\\\xB1\xB8\xB7\xDD.GHO"),
         restore(kP3, "\\QWGhost\\\xB1\xB8\xB7\xDD.gho", kOldDigest), "/dev/sda1", {true, 0, false, "", "", kNewDigest},
         restore(kP3, "\\QWGhost\\\xB1\xB8\xB7\xDD.gho", kNewDigest), "now names the new image's SHA-256"},
        {"another image's path", backup(kP2, bak), restore(kP3, "\\QWGhost\\System\\win7.gho", kOldDigest), "/dev/sda1",
         {true, 0, false, "", "", kNewDigest}, "", "E:\\Ghost.RV_ restores another image than the backup wrote"},
        {"the same path on another partition", backup(kP2, bak), restore(kP1, bak, kOldDigest), "/dev/sda1",
         {true, 0, false, "", "", kNewDigest}, "", "restores another image than the backup wrote"},
        {"the dump failed", backup(kP2, bak), restore(kP3, bak, kOldDigest), "/dev/sda1",
         {true, 1, true, "Ghost aborted: disk full\r\n", "", ""}, "", ""},
        {"the dump ended unfinished, with a digest file of its own", backup(kP2, bak), restore(kP3, bak, kOldDigest),
         "/dev/sda1", {true, 3, false, "", "", kNewDigest}, "", ""},
        {"the tool gave no digest", backup(kP2, bak), restore(kP3, bak, kOldDigest), "/dev/sda1",
         {true, 0, false, "", "", ""}, "", "the imaging tool gave no digest of the new image (GHOSTSHA.TXT)"},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageOneShot("/dev/sda1", c.backupJob + "\r\nrestart\r\n");
        const std::string restoreBytes = c.restoreJob + "\r\nrestart\r\n";
        V(c.device).files["Ghost.RV_"] = {restoreBytes, kProtected | kArchive};
        pc.toolResult = c.tool;
        Run("one-shot");
        ASSERT_TRUE(pc.toolRan) << c.what << "\n" << console;
        const auto& job = V(c.device).files.at("Ghost.RV_");
        EXPECT_EQ(job.bytes, c.line1After.empty() ? restoreBytes : c.line1After + "\r\nrestart\r\n") << c.what;
        EXPECT_EQ(job.attributes, kProtected | kArchive) << c.what;
        if (c.logged.empty()) {
            EXPECT_FALSE(Logged("Ghost.RV_")) << c.what << "\n" << console;
        } else {
            EXPECT_TRUE(Logged(c.logged)) << c.what << "\n" << console;
        }
        EXPECT_EQ(pc.openVolumes, 0) << c.what;
        // The log is the set drive's alone.
        if (c.device != "/dev/sda1") {
            EXPECT_FALSE(Has(V(c.device), "qwboot.log")) << c.what;
        }
    }
}

// A restore that took whole the image the lasting restore entry restores gives that entry's
// job the digest its own job named: a restore of C: brings back the copy of ghost.RV_ the
// backup captured before its digest was recorded, which would refuse the image at the next
// start. The entry's job is the one on the last drive holding it after the run.
TEST_F(RunnerContract, ARestoreThatTookTheEntrysImageGivesItsJobThatDigest) {
    const std::string bak = "\\QWGhost\\SystemBak\\QWOSBAK.GHO";
    const auto restore = [](const std::string& path, const std::string& digest) {
        return "Ghost.exe -nousb -clone,mode=pload,src=\"1:3" + path + ":1\",dst=1:2 -fro -crcignore -sure -rb -fx "
               "-afile=\"GHOSTERR.TXT\"" + Own(kP3, kP2, digest) + "\r\nrestart\r\n";
    };
    using Files = std::map<std::string, std::string>;  // device -> ghost.RV_ bytes
    struct Case {
        const char* what;
        std::string set;       // the set that runs
        std::string run;       // its job: what the tool restores, with which digest
        Files before;          // ghost.RV_ where the staging left it
        std::string restored;  // ghost.RV_ the image brings onto C: (sda2), "" for none
        int status;
        Files after;           // ghost.RV_ everywhere afterwards
        std::string logged;    // "" when nothing is said of it
    } cases[] = {
        {"the entry's own run brought its job back without the digest", "restore-entry", restore(bak, kNewDigest),
         {{"/dev/sda2", restore(bak, kNewDigest)}}, restore(bak, ""), 0, {{"/dev/sda2", restore(bak, kNewDigest)}},
         "C:\\Ghost.RV_ now names the SHA-256 " + kNewDigest + " of the image just restored"},
        {"the job brought back names an older image's digest", "restore-entry", restore(bak, kNewDigest),
         {{"/dev/sda2", restore(bak, kNewDigest)}}, restore(bak, kOldDigest), 0,
         {{"/dev/sda2", restore(bak, kNewDigest)}}, "now names the SHA-256 " + kNewDigest},
        {"the job brought back already names it", "restore-entry", restore(bak, kNewDigest),
         {{"/dev/sda2", restore(bak, kNewDigest)}}, restore(bak, kNewDigest), 0,
         {{"/dev/sda2", restore(bak, kNewDigest)}}, ""},
        {"a one-shot restore brought the entry's job onto C:", "one-shot", restore(bak, kNewDigest), {},
         restore(bak, kOldDigest), 0, {{"/dev/sda2", restore(bak, kNewDigest)}}, "C:\\Ghost.RV_ now names"},
        {"the last drive holding a job is E:, the set's", "one-shot", restore(bak, kNewDigest),
         {{"/dev/sda1", restore(bak, kOldDigest)}}, restore(bak, kOldDigest), 0,
         {{"/dev/sda1", restore(bak, kNewDigest)}, {"/dev/sda2", restore(bak, kOldDigest)}}, "E:\\Ghost.RV_ now names"},
        {"a restore of another image", "one-shot", restore("\\QWGhost\\System\\win7.gho", kNewDigest),
         {{"/dev/sda1", restore(bak, kOldDigest)}}, "", 0, {{"/dev/sda1", restore(bak, kOldDigest)}}, ""},
        {"a restore that stopped after it began writing", "one-shot", restore(bak, kNewDigest), {},
         restore(bak, kOldDigest), 3, {{"/dev/sda2", restore(bak, kOldDigest)}}, ""},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        if (c.set == "one-shot") {
            StageOneShot("/dev/sda1", c.run);
        } else {
            V("/dev/sda2").files["RV.ima"] = {"ramdisk", kProtected};
        }
        for (const auto& [device, bytes] : c.before) V(device).files["Ghost.RV_"] = {bytes, kProtected | kArchive};
        const std::string restored = c.restored;
        pc.toolEffect = [restored](FakeMachine& m) {
            auto& system = m.Files("/dev/sda2").files;
            system = {{"Windows/win.ini", {"restored", kArchive}}};
            if (!restored.empty()) system["Ghost.RV_"] = {restored, kArchive};
        };
        pc.toolResult = {true, c.status, false, "", "", ""};
        Run(c.set);
        ASSERT_TRUE(pc.toolRan) << c.what << "\n" << console;
        for (const char* device : {"/dev/sda1", "/dev/sda2", "/dev/sda3"}) {
            const auto want = c.after.find(device);
            EXPECT_EQ(Text(V(device), "Ghost.RV_"), want == c.after.end() ? "<missing>" : want->second)
                << c.what << ": " << device << "\n" << console;
        }
        if (c.logged.empty()) {
            EXPECT_FALSE(Logged("Ghost.RV_ now names")) << c.what << "\n" << console;
        } else {
            EXPECT_TRUE(Logged(c.logged)) << c.what << "\n" << console;
        }
        EXPECT_EQ(pc.openVolumes, 0) << c.what;
    }
}

TEST_F(RunnerContract, ASecondLineOtherThanRestartIsLoggedAndThePcRestartsAnyway) {
    StageOneShot("/dev/sda1", kRestoreLine + "\r\npause\r\n");
    pc.toolResult = {false, 127, false, "", "/sbin/qwghost could not be started", ""};
    Run("one-shot");
    EXPECT_TRUE(Logged("the imaging tool did not start: /sbin/qwghost could not be started")) << console;
    EXPECT_TRUE(Logged("job line 2 is \"pause\", not restart; restarting anyway")) << console;
    EXPECT_NE(Text(V("/dev/sda1"), "qwboot.log").find("not restart; restarting anyway"), std::string::npos);
}

TEST_F(RunnerContract, AnUnknownSetTouchesNothing) {
    StageOneShot("/dev/sda1", kRestoreLine + "\r\nrestart\r\n");
    const RunResult r = RunBootSet({"", "", "", "", ""}, pc, log);
    EXPECT_EQ(r.drive, "");
    EXPECT_FALSE(pc.toolRan);
    EXPECT_TRUE(Has(V("/dev/sda1"), "Ghost.ba_"));
    EXPECT_TRUE(Logged("unknown set")) << console;
}

TEST(BootRequest, ReadsTheSetFromTheKernelCommandLine) {
    const auto r = ParseKernelCommandLine("BOOT_IMAGE=/vmlinuz console=ttyS0 qw.set=one-shot qw.image=/Novari.ima "
                                          "qw.uuid=1234-abcd quiet\n");
    EXPECT_EQ(r.set, "one-shot");
    EXPECT_EQ(r.image, "/Novari.ima");
    EXPECT_EQ(r.uuid, "1234-abcd");
    EXPECT_EQ(ParseKernelCommandLine("qw.set=restore-entry").uuid, "");
    const auto uefi = ParseKernelCommandLine("qw.set=one-shot qw.dir=/EFI/qingwei/once qw.part=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(uefi.dir, "/EFI/qingwei/once");
    EXPECT_EQ(uefi.part, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_EQ(r.dir + r.part, "");
}

}  // namespace
}  // namespace qw::boottime
