#pragma once
// The texts and flags that live for the whole run of the program.
#include <cstdint>
#include <string>

namespace qw {

// The long work that holds the window's thread. Its waits let window messages through, so
// other clicks arrive meanwhile; while one runs, nothing else that copies personal folders,
// stages, cancels or restarts may start.
enum class BusyWork : uint8_t { None, PersonalCopy, Staging, Cancel };

struct RunState {
    std::string WorkDir;    // work drive + "\QWGhost"
    std::string SystemDir;  // downloaded system images
    std::string SystemBakDir;
    std::string SystemBakImage;  // image of the one-key system backup
    std::string DataBakDir;      // personal-folder backups
    std::string ReinstallTitle;
    std::string RestoreTitle;
    std::string SoftUrl;
    std::string SoftUrl111;
    std::string SoftUrl11;
    std::string QqPageUrl;
    std::string SharePageUrl;
    std::string RestoreImagePath;  // chosen in the restore dialog
    // The catalogue's trust, chosen at start-up (app/server_address): the minisign public key
    // its signature must verify with (empty or unusable: none), or, for an organisation's own
    // server by explicit setting, no signature asked for.
    std::string CatalogueKey;
    uint8_t CatalogueUnsigned = 0;

    // Byte flags holding 0 or 1.
    uint8_t QuitRequested = 0;
    uint8_t DownloadInProgress = 0;
    uint8_t SkipExitPrompt = 0;

    BusyWork Busy = BusyWork::None;
};

// Holds the busy state for the work of one handler.
class BusyHold {
public:
    BusyHold(RunState& state, BusyWork work) : state_(state) { state_.Busy = work; }
    ~BusyHold() { state_.Busy = BusyWork::None; }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

private:
    RunState& state_;
};

inline const char* const kProductTitle = "青苇一键重装系统";
inline const char* const kRestoreTitle = "青苇一键还原系统";

// Server addresses are the build's ServerBase followed by fixed paths.
std::string StatsPageUrl(const std::string& serverBase);

// Fills the folder texts from the work drive ("D:", or empty when none was found).
void SetWorkFolders(RunState& state, const std::string& workDrive);
// Fills the titles and server addresses.
void SetTitlesAndUrls(RunState& state, const std::string& serverBase);

}  // namespace qw
