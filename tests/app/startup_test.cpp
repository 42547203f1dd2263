// Start-up on simulated PCs: run state, working folders, shortcut, helpers.
#include <gtest/gtest.h>

#include "app/server_address.h"
#include "app/startup.h"
#include "app/sys_fun.h"
#include "build_config.h"
#include "sim_fixture.h"

namespace qw {
namespace {

class StartupOnProfile : public ::testing::Test {
protected:
    test::TempDir dir_;
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimPlatform> platform_;
    RunState state_;

    StartupResult Start(const std::string& profile) {
        machine_ = std::make_unique<sim::SimMachine>(
            sim::SimMachine::Create(test::ProfilesDir() / profile, dir_.path() / "pc"));
        platform_ = std::make_unique<sim::SimPlatform>(*machine_);
        return RunStartup(platform_->platform(), state_, "http://srv.test");
    }
};

TEST_F(StartupOnProfile, FillsRunStateAndCreatesFoldersOnWorkDrive) {
    const StartupResult r = Start("xp-one-disk.json");
    EXPECT_EQ(state_.WorkDir, "D:\\QWGhost");
    EXPECT_EQ(state_.SystemDir, "D:\\QWGhost\\System");
    EXPECT_EQ(state_.SystemBakDir, "D:\\QWGhost\\SystemBak");
    EXPECT_EQ(state_.SystemBakImage, "D:\\QWGhost\\SystemBak\\QWOSBAK.GHO");
    EXPECT_EQ(state_.DataBakDir, "D:\\QWGhost\\资料备份");
    for (const auto* folder : {&state_.WorkDir, &state_.SystemDir, &state_.DataBakDir, &state_.SystemBakDir})
        EXPECT_TRUE(platform_->platform().files.FolderExists(*folder)) << *folder;
    EXPECT_EQ(r.versionLabel, "程序版本：2.1.1.1001");
    EXPECT_EQ(r.statsUrl, "http://srv.test/tj111.html");
    EXPECT_EQ(state_.SoftUrl, "http://srv.test/soft/");
    EXPECT_EQ(state_.SoftUrl111, "http://srv.test/soft/111/");
    EXPECT_EQ(state_.SoftUrl11, "http://srv.test/soft/11/");
    EXPECT_EQ(state_.QqPageUrl, "http://srv.test/soft/qq.html");
    EXPECT_EQ(state_.SharePageUrl, "http://srv.test/soft/share/index.html");
    EXPECT_EQ(state_.ReinstallTitle, "青苇一键重装系统");
    EXPECT_EQ(state_.RestoreTitle, "青苇一键还原系统");
    EXPECT_TRUE(state_.RestoreImagePath.empty());
}

TEST_F(StartupOnProfile, WritesAllUsersDesktopShortcutToTheProgram) {
    const StartupResult r = Start("xp-one-disk.json");
    EXPECT_EQ(r.shortcutFile, "C:\\Documents and Settings\\All Users\\桌面\\青苇一键重装系统.lnk");
    const auto link = platform_->platform().shell.LoadShellLink(r.shortcutFile);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "C:\\Documents and Settings\\user\\桌面\\qingwei.exe");
    EXPECT_EQ(link->workingFolder, "C:\\Documents and Settings\\user\\桌面\\");
    EXPECT_EQ(link->arguments, "");
    EXPECT_EQ(link->description, "青苇一键重装系统");
}

TEST_F(StartupOnProfile, SecondStartKeepsFoldersAndRewritesShortcut) {
    Start("win7-boot-partition.json");
    const std::string marker = state_.SystemDir + "\\keep.gho";
    const auto host = machine_->HostPath(marker);
    ASSERT_TRUE(host);
    std::ofstream(*host) << "image";
    RunState again;
    const StartupResult r = RunStartup(platform_->platform(), again, "http://srv.test");
    EXPECT_EQ(again.WorkDir, "E:\\QWGhost");  // the folder made by the first start wins at once
    EXPECT_TRUE(platform_->platform().files.FileExists(marker));
    EXPECT_TRUE(platform_->platform().shell.LoadShellLink(r.shortcutFile));
}

TEST_F(StartupOnProfile, OnlySystemDriveFixedUsesC) {
    Start("c-only-cd-usb.json");
    EXPECT_EQ(state_.WorkDir, "C:\\QWGhost");
}

TEST(Startup, MissingDesktopValueWritesLinkAtRootOfCurrentDrive) {
    test::TempMachine m(R"({"windows":{"major":5,"minor":1},"environment":{"SystemDrive":"C:"},
        "program":"C:\\app\\qingwei.exe","current_directory":"C:\\app",
        "disks":[{"partitions":[{"letter":"C","size_gb":10,"free_gb":5}]}]})");
    RunState state;
    const StartupResult r = RunStartup(m.platform(), state, build::kServerBase);
    EXPECT_EQ(r.shortcutFile, "\\青苇一键重装系统.lnk");
    EXPECT_TRUE(m.platform().files.FileExists("C:\\青苇一键重装系统.lnk"));
}

TEST(Startup, NoFixedDriveGivesRootedWorkDir) {
    test::TempMachine m(R"({"windows":{"major":5,"minor":1},"environment":{"SystemDrive":"C:"},
        "other_drives":[{"letter":"D","type":"cdrom"}]})");
    RunState state;
    RunStartup(m.platform(), state, build::kServerBase);
    EXPECT_EQ(state.WorkDir, "\\QWGhost");
    EXPECT_EQ(state.DataBakDir, "\\QWGhost\\资料备份");
}

TEST(CreateShortcut, ChecksTheExtensionIgnoringCase) {
    test::TempMachine m(R"({"windows":{"major":5,"minor":1},
        "disks":[{"partitions":[{"letter":"C","size_gb":10}]}]})");
    Shell& shell = m.platform().shell;
    struct Case {
        const char* link;
        bool accepted;
    } cases[] = {{"C:\\a.lnk", true}, {"C:\\b.Lnk", true}, {"C:\\c.LNK", true},
                 {"C:\\d.txt", false}, {"C:\\e", false}, {"C:\\f.lnk.txt", false}, {"C:\\dir.lnk\\g", false}};
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(CreateShortcut(shell, "C:\\x\\p.exe", "", c.link, "d")) << c.link;
            EXPECT_TRUE(m.platform().files.FileExists(c.link)) << c.link;
        } else {
            try {
                CreateShortcut(shell, "C:\\x\\p.exe", "", c.link, "d");
                ADD_FAILURE() << c.link << " was accepted";
            } catch (const ShortcutError& e) {
                EXPECT_STREQ(e.what(), "快捷方式的扩展名必须是LNK!");
            }
            EXPECT_FALSE(m.platform().files.FileExists(c.link)) << c.link;
        }
    }
}

TEST(GetFileVersionText, SplitsTheTwoWords) {
    struct FixedProgram : Program {
        std::optional<FileVersionWords> v;
        std::string FilePath() override { return ""; }
        std::optional<FileVersionWords> FileVersion() override { return v; }
        std::vector<std::string> Arguments() override { return {}; }
    } program;
    program.v = FileVersionWords{0x00020001, 0x000103E9};
    EXPECT_EQ(GetFileVersionText(program), "2.1.1.1001");
    program.v = FileVersionWords{0xFFFF0000, 0x0000FFFF};
    EXPECT_EQ(GetFileVersionText(program), "65535.0.0.65535");
    program.v.reset();
    EXPECT_EQ(GetFileVersionText(program), "");
}

// The server address an organisation sets: the command line over the ini file beside the
// program over the build's default; a configured address that is unusable reaches no server
// instead of falling back to another one.
TEST_F(StartupOnProfile, TheServerAddressComesFromTheCommandLineTheIniFileOrTheBuild) {
    const struct {
        std::vector<std::string> arguments;
        std::string ini;  // empty: no qingwei.ini
        std::string base;
        ServerChoice::Source source;
    } cases[] = {
        {{}, "", "http://build.test", ServerChoice::Source::Build},
        {{}, "[server]\r\nbase=http://mirror.example.org/qw/\r\n", "http://mirror.example.org/qw",
         ServerChoice::Source::SettingsFile},
        {{}, "[other]\r\nbase=http://x.test\r\n", "http://build.test", ServerChoice::Source::Build},
        {{"--server=https://10.0.0.5:8080"}, "[server]\r\nbase=http://ini.test\r\n", "https://10.0.0.5:8080",
         ServerChoice::Source::CommandLine},
        {{"--server", "http://two.test/"}, "", "http://two.test", ServerChoice::Source::CommandLine},
        {{"--server=ftp://x.test"}, "", "", ServerChoice::Source::CommandLine},
        {{"--server=http://x.test/a b"}, "", "", ServerChoice::Source::CommandLine},
        {{"--server=http://user@x.test"}, "", "", ServerChoice::Source::CommandLine},
        {{"--server"}, "", "", ServerChoice::Source::CommandLine},
        {{}, "[server]\r\nbase=x.test\r\n", "", ServerChoice::Source::SettingsFile},
    };
    int n = 0;
    for (const auto& c : cases) {
        sim::SimMachine machine = sim::SimMachine::Create(test::ProfilesDir() / "xp-one-disk.json",
                                                          dir_.path() / ("pc" + std::to_string(++n)));
        machine.profile().programArguments = c.arguments;
        sim::SimPlatform platform(machine);
        Platform& p = platform.platform();
        const std::string program = p.program.FilePath();
        const std::string ini = program.substr(0, program.rfind('\\')) + "\\qingwei.ini";  // beside the program
        if (!c.ini.empty()) {
            ASSERT_TRUE(p.fileOps.WriteFile(ini, c.ini));
        }
        const ServerChoice choice = ChooseServerBase(p, "http://build.test");
        EXPECT_EQ(choice.base, c.base) << c.ini << (c.arguments.empty() ? "" : c.arguments[0]);
        EXPECT_EQ(choice.source, c.source) << c.ini;
        EXPECT_EQ(choice.unusable, c.base.empty()) << c.ini;
        RunState state;
        const StartupResult r = RunStartup(p, state, choice.base);
        if (c.base.empty()) {
            EXPECT_EQ(r.statsUrl, "") << "nothing is fetched from a server nobody named";
        } else {
            EXPECT_EQ(state.SoftUrl, c.base + "/soft/");
        }
    }
}

// The catalogue's key: the command line over the ini file over the build's; running unsigned
// needs the explicit setting, a server address configured at run time and no configured key.
TEST_F(StartupOnProfile, TheCataloguesKeyAndTheUnsignedSettingSitBesideTheServerAddress) {
    const struct {
        std::vector<std::string> arguments;
        std::string ini;  // [server] lines; empty: no qingwei.ini
        std::string key;
        bool unsignedAllowed;
    } cases[] = {
        {{}, "", "BUILDKEY", false},
        {{}, "key=INIKEY", "INIKEY", false},
        {{"--server-key=CMDKEY"}, "key=INIKEY", "CMDKEY", false},
        {{"--server-key", "CMDKEY"}, "", "CMDKEY", false},
        {{}, "base=http://own.test\r\nunsigned=1", "BUILDKEY", true},
        {{"--server=http://own.test", "--server-unsigned"}, "", "BUILDKEY", true},
        {{"--server=http://own.test"}, "unsigned=1", "BUILDKEY", true},
        {{}, "unsigned=1", "BUILDKEY", false},                   // the build's server is always signed
        {{"--server-unsigned"}, "", "BUILDKEY", false},          // likewise
        {{}, "base=http://own.test\r\nunsigned=yes", "BUILDKEY", false},  // only "1" says so
        {{}, "base=http://own.test\r\nunsigned=1\r\nkey=INIKEY", "INIKEY", false},  // a key means signatures
        {{"--server=http://own.test", "--server-unsigned", "--server-key=CMDKEY"}, "", "CMDKEY", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        sim::SimMachine machine = sim::SimMachine::Create(test::ProfilesDir() / "xp-one-disk.json",
                                                          dir_.path() / ("key" + std::to_string(++n)));
        machine.profile().programArguments = c.arguments;
        sim::SimPlatform platform(machine);
        Platform& p = platform.platform();
        const std::string program = p.program.FilePath();
        if (!c.ini.empty()) {
            ASSERT_TRUE(p.fileOps.WriteFile(program.substr(0, program.rfind('\\')) + "\\qingwei.ini",
                                            "[server]\r\n" + c.ini + "\r\n"));
        }
        const CatalogueTrustChoice trust =
            ChooseCatalogueTrust(p, ChooseServerBase(p, "http://build.test"), "BUILDKEY");
        EXPECT_EQ(trust.key, c.key) << "case " << n;
        EXPECT_EQ(trust.unsignedAllowed, c.unsignedAllowed) << "case " << n;
    }
}

}  // namespace
}  // namespace qw
