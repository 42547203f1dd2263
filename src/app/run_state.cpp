/*
 * Joins the work drive and the server base with fixed parts and stores the results in RunState; it
 * touches neither the disk nor the network.
 */
#include "app/run_state.h"

namespace qw {

std::string StatsPageUrl(const std::string& serverBase) { return serverBase + "/tj111.html"; }

// With an empty drive the paths begin at "\QWGhost", which Windows resolves on the current drive.
void SetWorkFolders(RunState& state, const std::string& workDrive) {
    state.WorkDir = workDrive + "\\QWGhost";
    state.SystemDir = state.WorkDir + "\\System";
    state.SystemBakDir = state.WorkDir + "\\SystemBak";
    state.SystemBakImage = state.SystemBakDir + "\\QWOSBAK.GHO";
    state.DataBakDir = state.WorkDir + "\\资料备份";
}

void SetTitlesAndUrls(RunState& state, const std::string& serverBase) {
    state.ReinstallTitle = kProductTitle;
    state.RestoreTitle = kRestoreTitle;
    state.SoftUrl = serverBase + "/soft/";
    state.SoftUrl111 = serverBase + "/soft/111/";
    state.SoftUrl11 = serverBase + "/soft/11/";
    state.QqPageUrl = serverBase + "/soft/qq.html";
    state.SharePageUrl = serverBase + "/soft/share/index.html";
}

}  // namespace qw
