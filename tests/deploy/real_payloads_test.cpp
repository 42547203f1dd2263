// Real boot payloads on the simulated PC: a payload folder of files that are no stand-ins,
// listed by SHA-256 in its MANIFEST, is staged byte for byte and played at boot exactly as the
// stand-ins are; a file that no manifest lists stops the start with the reason.
#include <gtest/gtest.h>

#include <regex>

#include <random>

#include "catalogue/sevenzip_reader.h"
#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/payload_identity.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using sim::BootOnce;
using sim::BootOutcome;
using sim::BootReport;
using test::DeployMachine;

struct BootFile {
    const char* type;
    const char* name;
    const char* fileName;
};

const BootFile kBootFiles[] = {{"NT5", "IMA", "Novari.ima"}, {"NT5", "LDR", "nvldr"}, {"NT6", "MBR", "nvldr.mbr"},
                               {"PLD", "IMA", "RV.ima"},     {"PLD", "LDR", "rvldr"}, {"PLD", "MBR", "rvldr.mbr"}};

std::string RandomBytes(std::mt19937& rng, size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Turns the machine's payload folder into one of real payloads: random bytes for every boot
// file, listed in a MANIFEST as the payload builder writes it. The tools stay as they are:
// the simulated PC emulates them by file name.
void FillWithRealPayloads(DeployMachine& pc, unsigned variant) {
    std::mt19937 rng(variant);
    std::string manifest;
    for (const auto& f : kBootFiles) {
        const std::string bytes = RandomBytes(rng, 3000 + rng() % 2000);
        pc.payloads.Put(f.type, f.name, bytes);
        manifest += Sha256Hex(bytes) + "  " + f.type + "/" + f.name + "\n";
    }
    std::filesystem::remove(pc.payloads.path() / "STAND-INS");
    std::ofstream(pc.payloads.path() / "MANIFEST", std::ios::binary) << manifest;
}

std::string PayloadBytes(DeployMachine& pc, const BootFile& f) {
    return DeployMachine::ReadHost(pc.payloads.path() / f.type / f.name);
}

// A file in the root of the first partition, where every family's loader files lie here.
std::filesystem::path LoaderRootPath(DeployMachine& pc, const std::string& name) {
    for (const auto& d : pc.machine().profile().disks)
        for (const auto& p : d.partitions)
            if (p.volumeId == "disk0p1") return sim::PathInVolume(pc.machine().VolumeFolder(p), "\\" + name);
    throw std::runtime_error("no disk0p1");
}

std::string LoaderRootFile(DeployMachine& pc, const std::string& name) {
    const auto host = LoaderRootPath(pc, name);
    return std::filesystem::exists(host) ? DeployMachine::ReadHost(host) : "<missing>";
}

void WriteSystemImage(DeployMachine& pc, const std::string& path) {
    sim::SimImage image;
    image.partitions.push_back(sim::CaptureVolume(pc.machine(), *pc.machine().PartitionOfLetter('C')));
    image.partitions[0].entries.push_back({"new-system.txt", false, kAttrArchive, "from the image"});
    pc.Write(path, sim::SerializeImage(image));
}

struct Family {
    const char* name;
    std::string profile;
    bool bootSectorFiles;  // boot.ini names the loader itself; only the store needs the .mbr files
};

const std::vector<Family>& Families() {
    static const std::vector<Family> f = {
        {"XP, boot.ini", test::XpProfile(), false},
        {"Windows 7 with a boot partition", test::Win7BootPartitionProfile(), true},
        {"Windows 7 on partition 1", test::Win7OnePartitionProfile(), true},
    };
    return f;
}

bool IsBootSectorFile(const BootFile& f) { return std::string(f.name) == "MBR"; }

// Every flow in turn, with the starts each leads to: the reports, and the files laid down
// (with `real`, checked byte for byte against the payload folder).
std::vector<std::string> PlayEveryFlow(const Family& family, bool real) {
    DeployMachine pc{family.profile};
    // Both machines draw the same disk signatures, which the jobs name.
    pc.machine().SetStateValue("identity", std::string("real-payloads"));
    if (real) FillWithRealPayloads(pc, 7);
    WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho");
    std::vector<std::string> reports;
    const auto boot = [&](const std::optional<std::string>& title = std::nullopt) {
        const BootReport r = BootOnce(pc.machine(), title);
        reports.push_back(r.Text());
        return r;
    };
    StageContext ctx = pc.Context();
    EXPECT_TRUE(InstallRestoreEntry(ctx, "4").staged);
    EXPECT_TRUE(StageSystemBackup(ctx).staged);
    for (const auto& f : kBootFiles) {
        const std::string laid = LoaderRootFile(pc, f.fileName);
        if (IsBootSectorFile(f) && !family.bootSectorFiles)
            EXPECT_EQ(laid, "<missing>") << f.fileName;
        else if (real)
            EXPECT_TRUE(laid == PayloadBytes(pc, f)) << f.fileName << " is not the payload byte for byte";
        else
            EXPECT_NE(laid, "<missing>") << f.fileName;
    }
    if (real) {
        const auto folders = sim::RememberedPayloadFolders(pc.machine());
        EXPECT_EQ(folders.size(), 1u);
    }
    EXPECT_EQ(boot().outcome, BootOutcome::RamDisk);
    EXPECT_EQ(boot().outcome, BootOutcome::Windows);
    EXPECT_EQ(boot(pc.state.RestoreTitle).ramDisk, "restore-entry");
    EXPECT_EQ(boot().outcome, BootOutcome::Windows);
    StageContext again = pc.Context();
    EXPECT_TRUE(StageReinstall(again, pc.state.SystemDir, "new.gho").staged);
    EXPECT_EQ(boot().ramDisk, "one-shot");
    EXPECT_EQ(boot().outcome, BootOutcome::Windows);
    return reports;
}

TEST(RealPayloads, PlayExactlyAsTheStandInsDo) {
    for (const auto& family : Families()) {
        SCOPED_TRACE(family.name);
        const auto standIns = PlayEveryFlow(family, false);
        const auto real = PlayEveryFlow(family, true);
        ASSERT_EQ(real.size(), standIns.size());
        // The system backup captures the set's own files too, so its image (and the digest the
        // restore entry's job then names) differs with the payloads; nothing else may.
        const auto digestless = [](const std::string& r) {
            return std::regex_replace(r, std::regex("(sha256:|SHA-256 )[0-9a-f]{64}"), "$1<digest>");
        };
        for (size_t i = 0; i < real.size(); ++i)
            EXPECT_EQ(digestless(real[i]), digestless(standIns[i])) << "start " << i + 1;
    }
}

// A file that looks real but that no manifest lists stops the start where it is met.
TEST(RealPayloads, AFileNoManifestListsStopsTheStart) {
    struct Case {
        const char* replaced;
        const char* stopsAtBootIni;  // what the screen names when boot.ini starts the loader
        const char* stopsAtStore;    // and when the store's boot-sector entry does
    };
    const Case cases[] = {
        {"nvldr.mbr", nullptr, "nvldr.mbr is no boot payload the simulator can play"},
        {"nvldr", "C:\\nvldr is no boot payload the simulator can play", "NVLDR is no loader the simulator can play"},
        {"Novari.ima", "/Novari.ima is no RAM disk the simulator can play",
         "/Novari.ima is no RAM disk the simulator can play"},
    };
    for (const auto& family : Families())
        for (const auto& c : cases) {
            const char* stopsAt = family.bootSectorFiles ? c.stopsAtStore : c.stopsAtBootIni;
            if (!stopsAt) continue;  // no such file on this family
            SCOPED_TRACE(std::string(family.name) + ", " + c.replaced);
            DeployMachine pc{family.profile};
            FillWithRealPayloads(pc, 11);
            StageContext ctx = pc.Context();
            ASSERT_TRUE(StageSystemBackup(ctx).staged);
            std::mt19937 rng(99);
            const auto host = LoaderRootPath(pc, c.replaced);
            ASSERT_TRUE(std::filesystem::exists(host));
            std::ofstream(host, std::ios::binary | std::ios::trunc) << RandomBytes(rng, 4096);

            const BootReport r = BootOnce(pc.machine());
            EXPECT_EQ(r.outcome, BootOutcome::Nothing) << r.Text();
            EXPECT_NE(r.failure.find(stopsAt), std::string::npos) << r.Text();
            EXPECT_NE(r.failure.find("is in no payload MANIFEST"), std::string::npos) << r.Text();
        }
}

}  // namespace
}  // namespace qw
