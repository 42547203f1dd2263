#include "deploy/mbr_rewrite.h"

#include <string>

#include "deploy/payloads.h"
#include "deploy/run_tool.h"

namespace qw {

bool RewriteMbrCode(Platform& platform, DiskMapper& disks, char systemLetter, const uint8_t& quitRequested) {
    if (disks.IsGptVolume(systemLetter)) return false;
    // The tool takes the storage stack's disk number (\\.\PhysicalDriveN), not the imaging
    // tool's, which counts in the firmware's order.
    const std::string disk = disks.GetVolumeDiskNumber(systemLetter);
    if (disk == "nil") return false;
    const std::string temp = EnvValue(platform, "temp");
    const std::string tool = temp + "\\" + kMbrToolPayload.fileName;
    if (temp.empty() || !PrepareTool(platform, kMbrToolPayload, tool, true)) {
        platform.dialogs.ShowMessage("信息：", "提示：程序加载库文件失败，请检查当前系统用户权限！",
                                     MessageIcon::Warning);
        return false;
    }
    const RunResult run =
        RunAndWait(platform, "\"" + tool + "\" " + disk + " /mbr /noback /y", kWaitForever, kShowHidden, quitRequested);
    DeleteToolFile(platform, tool);
    return run.started;
}

}  // namespace qw
