#pragma once
// TForm1, the main window: the frame (title-bar buttons, four tabs with the selected-tab
// marker, two bottom links, version line), six pages laid on top of each other, the tray
// icon with its menu, the close question, and the install page with its restart countdown.
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "backup/personal_backup.h"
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

    // The wizard's way of opening a page: it takes the place of ScrollBox1 and is shown; the
    // pages under it stay visible, and the later page lies on top.
    void Forward(const std::string& page);
    // The selected-tab marker Image17 takes the place and the hover picture of tab n (1-4).
    void MarkTab(int n);

    const TrayIcon& tray() const { return tray_; }
    void TrayIcon1DblClick();

    void MouseMove(const std::string& name) override;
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

    // The close question's texts.
    static constexpr const char* kQuestionCaption = "信息:";
    std::string CloseQuestionText() const;

private:
    void BuildFrame();
    void BuildPages();
    void BuildInstallPage();
    void BuildTray();
    void BuildDataBackupPage();
    void BuildOneKeyPage();
    void BuildSystemBackupHalf();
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
    bool StagingSucceeded(const StageOutcome& outcome);
    void RestartNow();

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
};

// Names shared with the renderer and the tests.
inline const char* const kPages[] = {"ScrollBox1", "ScrollBox2", "ScrollBox3",
                                     "ScrollBox4", "ScrollBox7", "ScrollBox8"};
// Shown before moving on when files were left behind; how many paths the text names.
inline constexpr size_t kSkippedShown = 5;

inline const char* const kTrayFrames[] = {"TRAY1", "TRAY2", "TRAY3", "TRAY4"};  // ImageList2

}  // namespace qw::ui
