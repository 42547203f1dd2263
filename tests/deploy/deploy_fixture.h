#pragma once
// Simulated PCs for the staging tests: a machine from an inline profile, a payload folder of
// stand-ins written here (docs/payload-stand-ins.md), the run state after start-up, and
// helpers that read what the staging left on the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "deploy/staging.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_tools.h"
#include "sim_fixture.h"
#include "util/text.h"

namespace qw::test {

// Stand-in bytes of one payload, as the boot simulator reads them.
inline std::string StandInPayload(const std::string& type, const std::string& name) {
    const std::string key = type + "/" + name;
    std::string text = "QINGWEI STAND-IN PAYLOAD " + key + " - NOT A REAL BOOT FILE\n";
    const auto menu = [&text](const std::string& image) {
        text += "menu-timeout: 0\n";
        text += "menu: find --set-root --ignore-floppies --ignore-cd /" + image + "\n";
        text += "menu: map --mem /" + image + " (fd0)\n";
        text += "menu: map --hook\n";
        text += "menu: chainloader --load-length=512 /" + image + "\n";
        text += "menu: rootnoverify (fd0)\n";
    };
    if (key == "NT5/IMA") text += "qingwei-ramdisk: one-shot\n";
    if (key == "PLD/IMA") text += "qingwei-ramdisk: restore-entry\n";
    if (key == "NT5/LDR") menu("Novari.ima");
    if (key == "PLD/LDR") menu("RV.ima");
    if (key == "NT6/MBR") text += "bootsector-loads: NVLDR\n";
    if (key == "PLD/MBR") text += "bootsector-loads: RVLDR\n";
    if (key == "NT6/EDI") text += "tool: bcdedit\n";
    if (key == "MBR/MB") text += "tool: dspt\n";
    return text;
}

inline const std::vector<std::pair<std::string, std::string>>& AllPayloadKeys() {
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"NT5", "IMA"}, {"NT5", "LDR"}, {"NT6", "MBR"}, {"NT6", "EDI"},
        {"PLD", "IMA"}, {"PLD", "LDR"}, {"PLD", "MBR"}, {"MBR", "MB"},
        {"EFI", "SHIM"}, {"EFI", "GRUB"}, {"EFI", "KERN"}, {"EFI", "INRD"}, {"EFI", "OCFG"}, {"EFI", "RCFG"}};
    return keys;
}

// A payload folder <TYPE>/<NAME>, marked as stand-ins unless told otherwise.
class PayloadFolder {
public:
    explicit PayloadFolder(bool standIns = true) {
        for (const auto& [type, name] : AllPayloadKeys()) Put(type, name, StandInPayload(type, name));
        if (standIns) std::ofstream(dir_.path() / "STAND-INS");
    }
    void Put(const std::string& type, const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(dir_.path() / type);
        std::ofstream(dir_.path() / type / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    void Remove(const std::string& type, const std::string& name) {
        std::filesystem::remove(dir_.path() / type / name);
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// One simulated PC, started once so that the run state holds its folders and titles.
class DeployMachine {
public:
    explicit DeployMachine(const std::string& profileJson) {
        const auto profile = dir_.path() / "profile.json";
        std::ofstream(profile, std::ios::binary) << profileJson;
        machine_ = std::make_unique<sim::SimMachine>(sim::SimMachine::Create(profile, dir_.path() / "pc"));
        Reopen();
        (void)RunStartup(platform(), state, "http://srv.test");
        // XP keeps its boot.ini read-only, hidden and system.
        if (Exists("C:\\boot.ini"))
            (void)platform().fileOps.SetAttributes("C:\\boot.ini", kAttrProtected | kAttrArchive);
    }
    // A fresh platform on the machine's folder, as after a restart of the program.
    void Reopen() {
        sim_ = std::make_unique<sim::SimPlatform>(*machine_, payloads.path());
    }

    sim::SimMachine& machine() { return *machine_; }
    Platform& platform() { return sim_->platform(); }
    sim::SimPlatform& sim() { return *sim_; }
    StageContext Context() { return StageContext{platform(), state, true}; }

    bool Exists(const std::string& path) { return platform().files.FileExists(path); }
    std::string Read(const std::string& path) { return platform().fileOps.ReadFile(path).value_or("<missing>"); }
    // The job file a staging of this clone command writes: the line with the identities the
    // boot-time tool finds for its numbers on this machine now (and the image's digest).
    std::string StagedJob(const std::string& line) { return sim::IdentifiedGhostLine(machine(), line) + "\r\nrestart\r\n"; }
    uint32_t Attributes(const std::string& path) { return platform().fileOps.GetAttributes(path).value_or(0); }
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(platform().files.CreateFolders(FolderPartWithSlash(path)));
        ASSERT_TRUE(platform().fileOps.WriteFile(path, bytes)) << path;
    }
    std::string Events() {
        std::ifstream in(machine_->dir() / "events.log", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Event lines that start with `prefix`, without it.
    std::vector<std::string> EventLines(const std::string& prefix) {
        std::vector<std::string> out;
        std::istringstream in(Events());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    void ClearEvents() { std::filesystem::remove(machine_->dir() / "events.log"); }
    // Every file of every volume with its bytes, plus the attribute and access-list stores and
    // the temporary letters: equal snapshots mean the staging changed nothing on the machine.
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> out;
        namespace fs = std::filesystem;
        for (const auto& e : fs::recursive_directory_iterator(machine_->dir() / "volumes"))
            if (e.is_regular_file()) out[fs::relative(e.path(), machine_->dir()).generic_string()] = ReadHost(e.path());
        out["attributes.json"] = ReadHost(machine_->dir() / "attributes.json");
        out["access.json"] = ReadHost(machine_->dir() / "access.json");
        std::string letters;
        for (const auto& [letter, target] : machine_->TempLetters())
            letters += std::string(1, letter) + "=" + target + ";";
        out["temp letters"] = letters;
        return out;
    }

    // The system's boot configuration store as the editor keeps it.
    bcd::BcdStore Store() {
        const sim::StoreLocation where = sim::SystemStoreLocation(*machine_);
        if (!where.partition) return {};
        const auto text = ReadHost(sim::PathInVolume(machine_->VolumeFolder(*where.partition), where.path));
        auto store = bcd::BcdStore::Parse(text);
        EXPECT_TRUE(store.has_value()) << "the store cannot be read";
        return store.value_or(bcd::BcdStore{});
    }
    std::string StoreText() { return Store().Serialize(); }

    PayloadFolder payloads;
    RunState state;

    static std::string ReadHost(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    TempDir dir_;
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimPlatform> sim_;
};

// Profiles used by several tests: `disks` is the JSON list of disks, `files` extra members of
// the profile's "files" object, `extra` extra members of the profile.
inline std::string Profile(int major, const std::string& disks, const std::string& files = "",
                           const std::string& extra = "") {
    return R"({"windows": {"major": )" + std::to_string(major) + R"(, "minor": 1},
      "environment": {"SystemDrive": "C:", "SystemRoot": "C:\\Windows", "TEMP": "C:\\Temp",
                      "windir": "C:\\Windows"},
      "program": "C:\\Tools\\qingwei.exe",
      "registry": {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders":
                   {"Common Desktop": "C:\\Desktop"}},
      "folders": ["C:\\Temp", "C:\\Desktop", "C:\\Windows"],
      "files": {"C:\\Tools\\qingwei.exe": "program")" +
           files + R"(},
      "disks": )" +
           disks + extra + "}";
}

inline const char* const kXpBootIni =
    "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n";

// XP: C: and D: on one disk, boot.ini on C:.
inline std::string XpProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(5, R"([{"partitions": [{"letter": "C", "size_gb": 20, "free_gb": 5},
                                           {"letter": "D", "size_gb": 60, "free_gb": 40}]}])",
                   ", \"C:\\\\boot.ini\": " + nlohmann::json(std::string(kXpBootIni)).dump() + files, extra);
}

// XP on C: behind a small unlettered active partition that holds NTLDR and boot.ini.
inline std::string XpBootPartitionProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(5, R"([{"partitions": [{"size_gb": 0.1, "free_gb": 0.07},
                                           {"letter": "C", "size_gb": 20, "free_gb": 5},
                                           {"letter": "D", "size_gb": 60, "free_gb": 40}]}])",
                   files, extra);
}

// XP on C: behind D:, the active partition that holds NTLDR and boot.ini.
inline std::string XpDataInFrontProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(5, R"([{"partitions": [{"letter": "D", "size_gb": 60, "free_gb": 40, "active": true},
                                           {"letter": "C", "size_gb": 20, "free_gb": 5}]}])",
                   files, extra);
}

// Windows 7 with an unlettered boot partition in front of C:, and D: behind it.
inline std::string Win7BootPartitionProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(6, R"([{"partitions": [{"size_gb": 0.1, "free_gb": 0.07},
                                           {"letter": "C", "size_gb": 60, "free_gb": 20},
                                           {"letter": "D", "size_gb": 150, "free_gb": 90}]}])",
                   files, extra);
}

// Windows 7 as bought PCs come: a data partition D: in front of C:, which holds the boot
// manager (the active partition).
inline std::string Win7DataInFrontProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(6, R"([{"partitions": [{"letter": "D", "size_gb": 150, "free_gb": 90},
                                           {"letter": "C", "size_gb": 60, "free_gb": 20, "active": true}]}])",
                   files, extra);
}

// Windows 7 with a maker's unlettered recovery partition first and the unlettered boot
// partition (active) second, in front of C: and D:.
inline std::string Win7BootBehindRecoveryProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(6, R"([{"partitions": [{"size_gb": 12, "free_gb": 2},
                                           {"size_gb": 0.1, "free_gb": 0.07, "active": true},
                                           {"letter": "C", "size_gb": 60, "free_gb": 20},
                                           {"letter": "D", "size_gb": 150, "free_gb": 90}]}])",
                   files, extra);
}

// Windows 7 on partition 1 (no boot partition), data on D:.
inline std::string Win7OnePartitionProfile(const std::string& files = "", const std::string& extra = "") {
    return Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                           {"letter": "D", "size_gb": 150, "free_gb": 90}]}])",
                   files, extra);
}

// The four stagings of the install and one-key pages, named as the staging record names them.
enum class Flow { Reinstall, Restore, Backup, RestoreEntry };

inline const char* FlowName(Flow f) {
    switch (f) {
        case Flow::Reinstall:
            return "reinstall";
        case Flow::Restore:
            return "restore";
        case Flow::Backup:
            return "backup";
        case Flow::RestoreEntry:
            return "restore-entry";
    }
    return "?";
}

// Stages `f` through `p` (the machine's own platform, or a fault platform over it): the
// reinstall takes SystemDir\new.gho, the restore RestoreImagePath, the restore entry a
// 7-second menu.
inline StageOutcome StageFlow(Platform& p, DeployMachine& pc, Flow f) {
    StageContext ctx{p, pc.state, true};
    switch (f) {
        case Flow::Reinstall:
            return StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        case Flow::Restore:
            return StageRestore(ctx);
        case Flow::Backup:
            return StageSystemBackup(ctx);
        case Flow::RestoreEntry:
            return InstallRestoreEntry(ctx, "7");
    }
    return {};
}
inline StageOutcome StageFlow(DeployMachine& pc, Flow f) { return StageFlow(pc.platform(), pc, f); }

}  // namespace qw::test
