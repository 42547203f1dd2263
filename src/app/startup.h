#pragma once
// The start-up work of the main window's creation that is not drawing.
#include <string>

#include "app/run_state.h"
#include "platform/api/platform.h"

namespace qw {

struct StartupResult {
    std::string versionLabel;  // caption of Label10
    std::string statsUrl;      // loaded once by the hidden browser, never read
    std::string shortcutFile;  // the all-users desktop link written
};

inline const char* const kCommonDesktopKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Fills the run state, creates the working folders and rewrites the desktop shortcut.
StartupResult RunStartup(Platform& platform, RunState& state, const std::string& serverBase);

}  // namespace qw
