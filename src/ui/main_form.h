#pragma once
// TForm1, the main window: the frame (title-bar buttons, four tabs with the selected-tab
// marker, two bottom links, version line), six pages laid on top of each other, the tray
// icon with its menu, the close question, and the install page with its restart countdown.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_state.h"
#include "backup/personal_backup.h"
#include "catalogue/catalogue_load.h"
#include "catalogue/xldl.h"
#include "deploy/countdown.h"
#include "deploy/staging.h"
#include "platform/api/platform.h"
#include "ui/confirm_form.h"
#include "ui/form.h"
#include "ui/tray_icon.h"

namespace qw::ui {

struct MainFormContext {
    Platform& platform;
    RunState& state;
    Screen& screen;
    Form& shareWindow;           // TForm3, shown by the bottom link
    ConfirmForm& confirmWindow;  // TForm4, the one-key page's confirmation dialog
    bool allowStandIns;          // the staging flows may stage the project's stand-in payloads
};

class MainForm : public Form {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 550;
    // The program icon, the tray's picture at start.
    static constexpr const char* kAppIcon = "APP";

    explicit MainForm(MainFormContext context);
    // Waits for the check page's worker, whose fetches are bounded by the HTTP time-outs.
    ~MainForm() override;

    // The wizard's way of opening a page: it takes the place of ScrollBox1 and is shown; the
    // pages under it stay visible, and the later page lies on top.
    void Forward(const std::string& page);
    // The selected-tab marker Image17 takes the place and the hover picture of tab n (1-4).
    void MarkTab(int n);

    const TrayIcon& tray() const { return tray_; }
    void TrayIcon1DblClick();

    void MouseMove(const std::string& name) override;
    void MouseLeave(const std::string& name) override;
    void MouseWheel(int delta) override;
    bool CloseQuery() override;
    // The main window became the active window: the status refresh.
    void Activate() override { FormActivate(); }

    // The status refresh of the backup pages: the three status lines, the backup folder
    // and the system image texts. Also called when a backup page is opened.
    void FormActivate();

    // Part of the run state read by the install page: the downloaded image inside SystemDir.
    std::string SelectedImageFile;
    // Program-wide: the staging flow failed.
    uint8_t StageFailed = 0;
    const RestartCountdown& countdown() const { return countdown_; }

    // The check page's worker: done once its catalogue load returned, and whether the
    // catalogue was fetched and gave at least one entry. Written by the worker (release),
    // read by Timer1Timer (acquire).
    bool CatalogueWorkerDone() const { return catalogueWorkerDone_.load(std::memory_order_acquire); }
    bool ServerReachable() const { return serverReachable_.load(std::memory_order_acquire); }
    // Tests: waits until the running worker, if any, has ended.
    void WaitForCatalogueWorker();
    // The window is closing: no further fetch starts, and the worker is given up to waitMs
    // (on the platform's clock) to end. True when it is still running: its fetch is stuck in
    // the network, and the caller must end the process rather than wait for it.
    bool StopCatalogueWorker(uint32_t waitMs);

    // The chosen catalogue entry (set by a row's download button).
    std::string ChosenDownloadUrl;
    std::string ImageFileName;
    std::string ChosenImageSha256;
    // The catalogue entries the list holds, by number (texts in UTF-8).
    const std::vector<CatalogueEntry>& catalogueEntries() const { return entries_; }
    // The download sequence of the chosen entry; public for the tests' scripted clicks.
    void DownloadSelectedImage();
    bool RunDownload(const std::string& url, const std::string& folder, const std::string& fileName);
    // The row picture names and geometry are fixed; a row's texts are read through these.
    static std::string RowName(const char* prefix, int number) { return prefix + std::to_string(number); }

    // The close question's texts.
    static constexpr const char* kQuestionCaption = "信息:";
    std::string CloseQuestionText() const;

private:
    // True, with `statusLabel` saying in red what runs, while other long work holds the window's
    // thread (RunState::Busy); the caller then starts nothing.
    bool RefusedWhileBusy(const char* statusLabel);
    // A personal copy stopped because the person chose to quit: its report, then the close.
    void CloseAfterStoppedCopy(const char* stoppedText, const BackupRunResult& result);
    bool stopCopy_ = false;        // the close question was answered yes during a personal copy
    bool closeAfterCopy_ = false;  // that copy has stopped and reported: the window may close

    void BuildFrame();
    void BuildPages();
    void BuildInstallPage();
    void BuildTray();
    void BuildDataBackupPage();
    void BuildOneKeyPage();
    void BuildSystemBackupHalf();
    void BuildCancelLinks();
    // Shows the one-key page's cancel link when a staging waits; at start-up also the home
    // page's line and link.
    void RefreshPendingNotice(bool atStart);
    // Cancels the pending stagings; the text to show, in `colour` (red for a failure).
    std::string CancelAndSay(Colour& colour);
    // The cancel links (beyond the designed controls, numbered from 101).
    void Label101Click();
    void Label102Click();
    void Label104Click();
    void AddPageButton(const std::string& page, const char* normal, const char* hover, const char* busy,
                       const char* label, int left, const std::string& picture);

    // Toggles of the backup pages: flips the pictures and the check box; `readOn` reads the
    // state from the on-picture (wizard page), else from the off-picture (one-key page).
    void FlipToggle(const char* onPicture, const char* offPicture, const char* box, bool readOn);
    void Label20Click();
    void Label48Click();
    void Label59Click();
    void OpenBackupFolder(const std::string& folder);
    void Label21Click();
    void Label27Click();
    void Label28Click();
    void Label61Click();
    void Label65Click();
    void Label67Click();
    void Label69Click();
    void Label68Click();
    void EnterSystemBusyLook();
    // After a staging flow: a failure keeps its text in Label70 and the page does not restart.
    // `earlierStaged`: a staging of the same click already succeeded.
    bool StagingSucceeded(const StageOutcome& outcome, bool earlierStaged = false);
    // Runs a reinstall or restore; where it would clear the Windows partition's BitLocker
    // encryption, asks once and runs it again only on a yes (a no leaves the flow's refusal).
    StageOutcome StageAskingToClearEncryption(StageContext& stage, const std::function<StageOutcome(StageContext&)>& flow);
    void RestartNow();

    // The environment check page (ScrollBox2).
    void BuildCheckPage();
    void Button1Click();
    void Timer1Timer();
    void Label19Click();
    void Label71Click();
    void Label30Click();
    void ShowRetryButton();
    void StartCatalogueWorker();

    // The catalogue page (ScrollBox4): the list, its loading cover and the download view.
    void BuildCataloguePage();
    void BuildDownloadView();
    void Button2Click();
    // Steps before the fetch; false when the list already holds the catalogue.
    bool BeginCatalogueLoad();
    // Builds the rows of a fetch, or shows its failure; true when the list holds entries.
    // A signed catalogue's sequence number is kept in the working folder.
    bool FinishCatalogueLoad(const CatalogueFetch& fetch);
    // The catalogue's trust for a load now: the run's key or unsigned setting, and the
    // highest sequence number taken before (read on the window's thread).
    CatalogueTrust CatalogueTrustNow();
    // False when the row could not be finished (its separator failed).
    bool AddCatalogueRow(const CatalogueEntry& entry, const std::optional<std::string>& picture);
    void RowMouseMove(int number);
    void RowMouseLeave(int number);
    void RowClick(int number);
    void Button4Click();
    void Label40Click();
    void ShowDownloadView();
    void RestoreCataloguePage();

    void Label1Click();
    void Label2Click();
    void Label3Click();
    void Label4Click();
    void Label5Click();
    void Label6Click();
    void Label7Click();
    void Label8Click();
    void Label9Click();
    void N1Click();
    void N7Click();
    void N9Click();
    void Button6Click();
    void Button5Click();
    void Timer3Timer();
    void Label45Click();
    void ShowPagesOnly(const std::vector<std::string>& shown);

    MainFormContext ctx_;
    TrayIcon tray_;
    RestartCountdown countdown_;

    std::atomic<bool> catalogueWorkerDone_{false};
    std::atomic<bool> serverReachable_{false};
    std::atomic<bool> workerRunning_{false};
    std::atomic<bool> stopWorker_{false};
    std::mutex workerMutex_;
    std::condition_variable workerEnded_;
    std::thread worker_;
    CatalogueFetch fetched_;     // written by the worker before it raises the done flag
    bool fetchPending_ = false;  // the worker's fetch waits to be built into the list
    // The last load's verdict on the signature; a refusal names its own failure on the page.
    CatalogueVerdict catalogueVerdict_ = CatalogueVerdict::Unreachable;
    int rowCursor_ = 0;
    std::vector<CatalogueEntry> entries_;
    EngineBinding engine_;
};

// The check page's facts: 1 for Chinese (PRC), 2 for Chinese (Taiwan), 0 otherwise, from
// the thread locale (1033 when it reads 0); and the fixed disks among the letters C to Z.
int GetLanguageKind(SystemInfo& system);
int CountFixedDrives(Drives& drives);
// The question asked before a download replaces a file of the same name.
std::string OverwriteQuestion(const std::string& path);

// Names shared with the renderer and the tests.
inline const char* const kPages[] = {"ScrollBox1", "ScrollBox2", "ScrollBox3",
                                     "ScrollBox4", "ScrollBox7", "ScrollBox8"};
// Shown before moving on when files were left behind; how many paths the text names.
inline constexpr size_t kSkippedShown = kReportShown;

// What a refused click says while other long work runs, and the close question during a copy.
namespace busy_text {
inline const char* const kPersonalCopy = "提示：正在备份或还原个人资料，请等其完成后再试！";
inline const char* const kStaging = "提示：正在设置启动任务，请等其完成后再试！";
inline const char* const kCancel = "提示：正在取消待执行的任务，请等其完成后再试！";
inline const char* const kStopCopyQuestion = "正在备份/还原个人资料，确定要中止并退出吗？";
inline const char* const kBackupStopped = "备份已中止：中止时还没有复制的文件不在备份中。";
inline const char* const kRestoreStopped = "还原已中止：中止时还没有还原的文件保持原样。";
}  // namespace busy_text

inline const char* const kTrayFrames[] = {"TRAY1", "TRAY2", "TRAY3", "TRAY4"};  // ImageList2

}  // namespace qw::ui
