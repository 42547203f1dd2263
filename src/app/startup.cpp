/*
 * Prepares a run in a fixed order: work drive, folder paths, the folders themselves, titles and
 * addresses, then the desktop link. The later steps read what the earlier ones stored in RunState.
 */
#include "app/startup.h"

#include "app/sys_fun.h"
#include "inspect/registry_path.h"

namespace qw {

StartupResult RunStartup(Platform& p, RunState& state, const std::string& serverBase) {
    StartupResult out;
    out.versionLabel = "程序版本：" + GetFileVersionText(p.program);

    std::string workDrive;
    // workDrive stays empty when no drive qualifies, and the start-up goes on regardless.
    ChooseWorkDrive(p.env, p.drives, p.files, p.volumes, workDrive);
    SetWorkFolders(state, workDrive);
    for (const std::string* folder : {&state.WorkDir, &state.SystemDir, &state.DataBakDir, &state.SystemBakDir})
        (void)p.files.CreateFolders(*folder);  // failures are silent

    SetTitlesAndUrls(state, serverBase);
    // An address its owner set but that is unusable reaches no server at all.
    if (!serverBase.empty()) out.statsUrl = StatsPageUrl(serverBase);

    RegistryReader reader(p.registry, p.system);
    const std::string desktop = reader.ReadRegString(kCommonDesktopKey, "Common Desktop");
    // Needs the title set by SetTitlesAndUrls above; the fixed ".lnk" ending satisfies the check
    // in CreateShortcut, so it does not throw here.
    out.shortcutFile = desktop + "\\" + state.ReinstallTitle + ".lnk";
    CreateShortcut(p.shell, p.program.FilePath(), "", out.shortcutFile, state.ReinstallTitle);
    return out;
}

}  // namespace qw
