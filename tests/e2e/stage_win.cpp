// End-to-end staging on the real Win32 platform inside a Wine prefix: the reinstall flow
// with the embedded stand-in payloads, in the explicit stand-in test mode, against a small
// fake image on D:. Everything runs for real (files and attributes, the resources, the
// stand-in editor and MBR tool started as processes, the volume queries Wine answers)
// except the volume answers Wine does not give, which come from a stated layout and are
// listed in the output beside Wine's own answers. The script checks the files and the
// tools' command lines afterwards. It refuses to run outside Wine. With --cancel it takes the
// pending staging back instead, as the window's cancel link does.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "app/run_state.h"
#include "build_config.h"
#include "deploy/cancel_staging.h"
#include "deploy/staging.h"
#include "disk/disk_mapping.h"
#include "platform/win32/stand_in_mode_win.h"
#include "platform/win32/win32_platform.h"
#include "util/text.h"

namespace {

std::string Text(const std::optional<qw::StorageDeviceNumber>& d) {
    if (!d) return "none";
    return "disk " + std::to_string(d->deviceNumber) + " partition " + std::to_string(d->partitionNumber);
}
std::string Text(const std::optional<qw::DiskExtent>& e) {
    if (!e) return "none";
    return "disk " + std::to_string(e->diskNumber) + " offset " + std::to_string(e->startingOffset);
}
std::string Text(const std::optional<uint32_t>& v) { return v ? std::to_string(*v) : "none"; }

// What Wine answers to the volume queries the mapping uses, for the record.
void PrintWineAnswers(qw::Platform& p, char letter) {
    std::printf("wine %c: device number: %s\n", letter, Text(p.volumes.DeviceNumber(letter)).c_str());
    std::printf("wine %c: first disk extent: %s\n", letter, Text(p.volumes.FirstExtent(letter)).c_str());
    std::printf("wine %c: partition style: %s\n", letter, Text(p.volumes.PartitionStyle(letter)).c_str());
    std::printf("wine %c: bus type: %s\n", letter, Text(p.volumes.BusType(letter)).c_str());
    std::printf("wine %c: mapping: %s\n", letter, qw::DiskMapper(p).GetImagingDiskPartition(letter).Text().c_str());
}

// Wine's answer where it gives one; otherwise the answer of the prefix's stated layout, in
// which C: is partition 1 and D: partition 2 of disk 0. Wine 8 answers the device number and
// bus type but no disk extents (success with a count of 0) and no partition information
// (ERROR_NOT_SUPPORTED), and without extents a letter maps to "nil". Every stated answer is
// listed in the output. Device names always go to Wine.
class FilledLayout : public qw::Volumes {
public:
    explicit FilledLayout(qw::Volumes& wine) : wine_(wine) {}

    std::optional<qw::StorageDeviceNumber> DeviceNumber(char letter) override {
        return Fill(wine_.DeviceNumber(letter), letter, "device number", [](int n) {
            return qw::StorageDeviceNumber{7 /* FILE_DEVICE_DISK */, 0, static_cast<uint32_t>(n)};
        });
    }
    std::optional<qw::DiskExtent> FirstExtent(char letter) override {
        return Fill(wine_.FirstExtent(letter), letter, "first disk extent", [](int n) {
            const int64_t mib = int64_t{1} << 20, gib = int64_t{1} << 30;
            return n == 1 ? qw::DiskExtent{0, mib, 40 * gib - mib} : qw::DiskExtent{0, 40 * gib, 20 * gib};
        });
    }
    std::optional<uint32_t> PartitionStyle(char letter) override {
        return Fill(wine_.PartitionStyle(letter), letter, "partition style",
                    [](int) { return qw::kPartitionStyleMbr; });
    }
    std::optional<uint32_t> BusType(char letter) override {
        return Fill(wine_.BusType(letter), letter, "bus type", [](int) { return uint32_t{3} /* ATA */; });
    }
    std::optional<uint32_t> PhysicalDiskBusType(uint32_t disk) override { return wine_.PhysicalDiskBusType(disk); }
    std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t d) override {
        return wine_.PhysicalDiskPartitionOffsets(d);
    }
    std::optional<uint32_t> DiskSignature(uint32_t d) override { return wine_.DiskSignature(d); }
    void DefineRawDosDevice(const std::string& device, const std::string& target) override {
        wine_.DefineRawDosDevice(device, target);
    }
    void RemoveDosDevice(const std::string& device) override { wine_.RemoveDosDevice(device); }
    std::string QueryDosDevice(const std::string& device) override { return wine_.QueryDosDevice(device); }

    const std::set<std::string>& stated() const { return stated_; }

private:
    template <typename T, typename Stated>
    std::optional<T> Fill(std::optional<T> answer, char letter, const char* what, Stated stated) {
        const char l = qw::ToUpperAscii(letter);
        const int partition = l == 'C' ? 1 : l == 'D' ? 2 : 0;
        if (answer || !partition) return answer;
        stated_.insert(std::string(1, l) + ": " + what);
        return stated(partition);
    }
    qw::Volumes& wine_;
    std::set<std::string> stated_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qw::win32::RunningUnderWine()) {
        std::fprintf(stderr, "qw_stage_win stages stand-in payloads and runs only inside a Wine test prefix\n");
        return 3;
    }
    qw::win32::Win32Platform win32;
    qw::Platform& wine = win32.platform();
    PrintWineAnswers(wine, 'C');
    PrintWineAnswers(wine, 'D');

    FilledLayout layout(wine.volumes);
    qw::Platform p{wine.env, wine.registry, wine.system,    wine.drives,    wine.files,   wine.program, wine.shell,
                   layout,   wine.fileOps,  wine.processes, wine.resources, wine.dialogs, wine.codec, wine.libraries,
                   wine.folders, wine.clock, wine.http, wine.power};

    if (argc > 1 && !std::strcmp(argv[1], "--cancel")) {
        const qw::CancelOutcome out = qw::CancelPendingStaging(p);
        const char* result = out.result == qw::CancelResult::Cancelled        ? "cancelled"
                             : out.result == qw::CancelResult::NothingPending ? "nothing pending"
                                                                              : "failed";
        std::printf("cancel: %s\ncancel text: %s\n", result, out.text.c_str());
        std::fflush(stdout);
        return out.result == qw::CancelResult::Failed ? 1 : 0;
    }

    qw::RunState state;
    qw::SetWorkFolders(state, "D:");
    qw::SetTitlesAndUrls(state, qw::build::kServerBase);
    const std::string imageName = "stage-test.gho";
    if (!p.files.CreateFolders(state.SystemDir) ||
        !p.fileOps.WriteFile(state.SystemDir + "\\" + imageName, "QINGWEI TEST IMAGE - NOT A REAL GHOST IMAGE\r\n")) {
        std::fprintf(stderr, "cannot write the test image in %s\n", state.SystemDir.c_str());
        return 2;
    }

    qw::StageContext ctx{p, state, qw::win32::StandInTestModeAllowed()};
    std::printf("stand-ins carried: %d, test mode: %d\n", p.resources.CarriesStandIns() ? 1 : 0,
                ctx.allowStandIns ? 1 : 0);
    std::printf("temp: %s\n", p.env.Get("temp").value_or("").c_str());

    const qw::StageOutcome out = qw::StageReinstall(ctx, state.SystemDir, imageName);
    for (const auto& what : layout.stated()) std::printf("stated, not Wine's: %s\n", what.c_str());
    std::printf("mapping used: C: %s, D: %s\n", qw::DiskMapper(p).GetImagingDiskPartition('C').Text().c_str(),
                qw::DiskMapper(p).GetImagingDiskPartition('D').Text().c_str());
    std::printf("staged: %d\n", out.staged ? 1 : 0);
    std::printf("stage failed: %d\n", out.stageFailed ? 1 : 0);
    std::printf("status: %s\n", out.labelChanged ? out.statusText.c_str() : "");
    std::printf("error box: %s\n", out.errorBox.c_str());
    std::fflush(stdout);
    return out.staged ? 0 : 1;
}
