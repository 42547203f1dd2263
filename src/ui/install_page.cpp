// The install page ScrollBox7: staging the downloaded image for the next boot, showing the
// outcome, and the ten-second countdown to the restart.
#include "deploy/staging.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr const char* kInstalling = "提示:正在安装，请稍候.....";
// The status line's place; after a staging in place it says what stays, below the notice.
constexpr Rect kStatusBounds{72, 280, 641, 12};
constexpr Rect kBelowNoticeBounds{72, 316, 641, 12};

}  // namespace

void MainForm::BuildInstallPage() {
    const std::string page = "ScrollBox7";
    Add(Picture("Image64", page, {296, 344, 203, 43}, "RESTART", false));
    Add(Picture("Image68", page, {296, 344, 203, 43}, "RESTART_HOT", false));
    Add(ClickArea("Label45", page, {296, 344, 203, 43}, false));
    Control header = Picture("Image63", page, {64, 16, 655, 29}, "HEAD_INSTALL");
    header.dragsWindow = true;
    Add(header);
    Control status = TextLabel("Label46", page, kStatusBounds, "提示：正在安装，请稍候...");
    status.visible = false;
    status.alignment = Alignment::Center;
    Add(status);
    Add(Picture("Image71", page, {72, 248, 622, 56}, "INSTALL_NOTICE", false));
    Control seconds = TextLabel("Label47", page, {458, 360, 24, 12}, "(10)", kWhite);
    seconds.visible = false;
    seconds.alignment = Alignment::Center;
    Add(seconds);
    Add(Picture("Image72", page, {320, 80, 139, 139}, "INSTALL_IDLE"));
    Add(Picture("Image69", page, {320, 80, 139, 139}, "INSTALL_OK", false));
    Add(Picture("Image70", page, {320, 80, 139, 139}, "INSTALL_FAIL", false));
    Add(HiddenButton("Button5", page, {136, 352, 75, 25}, "安装系统"));
    Add(Timer("Timer3", 1000, false));

    OnClick("Button5", [this] { Button5Click(); });
    OnClick("Label45", [this] { Label45Click(); });
    OnTimer("Timer3", [this] { Timer3Timer(); });
    AddHoverPair("Label45", "Image68");
}

void MainForm::Button5Click() {
    screen().ShowApplication(*this);
    if (RefusedWhileBusy("Label46")) {
        Show("Image70");
        return;
    }
    const BusyHold hold(ctx_.state, BusyWork::Staging);
    SetBounds("Label46", kStatusBounds);
    SetCaption("Label46", kInstalling);
    SetTextColour("Label46", kBlack);
    Show("Label46");
    // Staging waits for outside tools; the page should say what is going on meanwhile.
    screen().Refresh(*this);

    StageFailed = 0;
    StageContext stage{ctx_.platform, ctx_.state, ctx_.allowStandIns};
    const auto reinstall = [this](StageContext& c) {
        return StageReinstall(c, ctx_.state.SystemDir, SelectedImageFile, ChosenImageSha256);
    };
    const StageOutcome outcome = StageAskingToClearEncryption(stage, reinstall);
    if (outcome.labelChanged) SetCaption("Label46", outcome.statusText);
    if (outcome.stageFailed) StageFailed = 1;
    if (!outcome.errorBox.empty()) {
        // The application's default error box; the page stays as it is.
        ctx_.platform.dialogs.ShowMessage(kProductTitle, outcome.errorBox, MessageIcon::Error);
        return;
    }
    if (StageFailed == 1 || !outcome.staged) {
        SetTextColour("Label46", kRed);  // errors are shown in red
        Show("Image70");
        return;
    }
    for (const char* name : {"Image69", "Image71", "Label45", "Image64", "Label47"}) Show(name);
    if (!outcome.inPlaceKeptFolder.empty()) {
        SetCaption("Label46", stage_text::kInPlaceKeptHead + outcome.inPlaceKeptFolder + stage_text::kInPlaceKeptEnd);
        SetBounds("Label46", kBelowNoticeBounds);
    }
    Show("Label101");  // the way back out, until the restart
    RefreshPendingNotice(false);  // and on the one-key page
    SetEnabled("Timer3", true);
}

void MainForm::Timer3Timer() {
    // The restart waits while other work holds the window's thread: the count stands still
    // until it has ended.
    if (ctx_.state.Busy != BusyWork::None) return;
    const RestartCountdown::Tick tick = countdown_.OnTimer(ctx_.platform.processes, ctx_.state);
    SetCaption("Label47", tick.label);
    if (!tick.timerEnabled) SetEnabled("Timer3", false);
}

void MainForm::Label45Click() {
    if (ctx_.state.Busy != BusyWork::None) return;  // the countdown's restart waits as well
    countdown_.RestartNow(ctx_.platform.processes, ctx_.state);
}

}  // namespace qw::ui
