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
#include <string>

#include "app/run_state.h"
#include "build_config.h"
#include "deploy/cancel_staging.h"
#include "deploy/staging.h"
#include "disk/disk_mapping.h"
#include "platform/win32/stand_in_mode_win.h"
#include "platform/win32/stated_layout_win.h"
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

    qw::win32::StatedLayout layout(wine.volumes);
    qw::win32::StatedRegistry registry(wine.registry, layout);
    qw::Platform p{wine.env, registry, wine.system,    wine.drives,    wine.files,   wine.program, wine.shell,
                   layout,   wine.fileOps,  wine.processes, wine.resources, wine.dialogs, wine.codec, wine.libraries,
                   wine.folders, wine.clock, wine.http, wine.power, wine.images};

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
