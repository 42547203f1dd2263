/*
 * Wires the main window's controls to handlers and carries out what they do: switching pages,
 * opening documents, moving to and from the tray, and closing. The constructor builds the
 * controls, then registers clicks and hover pairs by control name. Closing can take two passes:
 * while a personal copy runs, CloseQuery only flags the stop, and CloseAfterStoppedCopy later sets
 * closeAfterCopy_ and asks to close again. The busy state in ctx_.state is what RefusedWhileBusy
 * and CloseQuery go by.
 */
#include "ui/main_form.h"

#include <algorithm>

#include "app/sys_fun.h"

namespace qw::ui {

MainForm::MainForm(MainFormContext context)
    : Form("TForm1", kProductTitle, kWidth, kHeight, context.screen), ctx_(context) {
    BuildFrame();
    BuildPages();
    BuildTray();
    BuildCancelLinks();

    const std::pair<const char*, void (MainForm::*)()> clicks[] = {
        {"Label1", &MainForm::Label1Click},   {"Label2", &MainForm::Label2Click}, {"Label3", &MainForm::Label3Click},
        {"Label4", &MainForm::Label4Click},   {"Label5", &MainForm::Label5Click}, {"Label6", &MainForm::Label6Click},
        {"Label7", &MainForm::Label7Click},   {"Label8", &MainForm::Label8Click}, {"Label9", &MainForm::Label9Click},
        {"N1", &MainForm::N1Click},           {"N7", &MainForm::N7Click},         {"N9", &MainForm::N9Click},
        {"Button6", &MainForm::Button6Click},
    };
    // The handler is copied into the lambda because the table is a local that is gone once the
    // constructor returns, while the clicks come later.
    for (const auto& [name, handler] : clicks) OnClick(name, [this, handler = handler] { (this->*handler)(); });

    const std::pair<const char*, const char*> hovers[] = {
        {"Label1", "Image4"},  {"Label2", "Image5"},  {"Label3", "Image8"},
        {"Label4", "Image13"}, {"Label5", "Image14"}, {"Label6", "Image15"},
        {"Label7", "Image16"}, {"Label8", "Image19"}, {"Label9", "Image21"},
    };
    for (const auto& [area, picture] : hovers) AddHoverPair(area, picture);
}

// Puts the page exactly where ScrollBox1 lies and shows it; pages already showing are not hidden,
// unlike with ShowPagesOnly.
void MainForm::Forward(const std::string& page) {
    SetBounds(page, at("ScrollBox1").bounds);
    Show(page);
}

// Tab n borrows the place and picture of its hover image, Image(12 + n): MarkTab(2) reads Image14,
// the hover picture of Label5. Image17 keeps its own width and height. A number without such an
// image makes at() throw.
void MainForm::MarkTab(int n) {
    const Control& hover = at("Image" + std::to_string(12 + n));
    Rect marker = at("Image17").bounds;
    marker.left = hover.bounds.left;
    marker.top = hover.bounds.top;
    SetBounds("Image17", marker);
    SetPicture("Image17", hover.picture);
    Show("Image17");
}

// Goes through kPages, so a name in `shown` that is not in that list has no effect, and an empty
// list hides all of them.
void MainForm::ShowPagesOnly(const std::vector<std::string>& shown) {
    for (const char* page : kPages) SetVisible(page, std::find(shown.begin(), shown.end(), page) != shown.end());
}

// Only the sign of delta counts: each call scrolls one step, down when it is negative.
void MainForm::MouseWheel(int delta) { ScrollLine("ScrollBox5", delta < 0); }

std::string MainForm::CloseQuestionText() const { return "提示:确定要退出" + ctx_.state.ReinstallTitle + "？    "; }

bool MainForm::CloseQuery() {
    if (ctx_.state.SkipExitPrompt == 1 || closeAfterCopy_) return true;
    if (ctx_.state.Busy == BusyWork::PersonalCopy) {
        // The copy's handler is still running: it stops at its next file, reports, and then
        // closes the window itself.
        if (stopCopy_) return false;
        if (ctx_.platform.dialogs.AskYesNo(kQuestionCaption, busy_text::kStopCopyQuestion, MessageIcon::Question) !=
            DialogAnswer::Yes)
            return false;
        ctx_.state.QuitRequested = 1;
        // The window stays open for now; the close succeeds once closeAfterCopy_ is set.
        stopCopy_ = true;
        return false;
    }
    if (ctx_.platform.dialogs.AskYesNo(kQuestionCaption, CloseQuestionText(), MessageIcon::Question) !=
        DialogAnswer::Yes)
        return false;
    ctx_.state.QuitRequested = 1;
    return true;
}

// True means the caller must stop, with the reason already shown in red on the given label. A new
// BusyWork value needs its own case, or text stays null when SetCaption makes a string of it.
bool MainForm::RefusedWhileBusy(const char* statusLabel) {
    const char* text = nullptr;
    switch (ctx_.state.Busy) {
        case BusyWork::None:
            return false;
        case BusyWork::PersonalCopy:
            text = busy_text::kPersonalCopy;
            break;
        case BusyWork::Staging:
            text = busy_text::kStaging;
            break;
        case BusyWork::Cancel:
            text = busy_text::kCancel;
            break;
    }
    SetCaption(statusLabel, text);
    SetTextColour(statusLabel, kRed);
    Show(statusLabel);
    return true;
}

void MainForm::CloseAfterStoppedCopy(const char* stoppedText, const BackupRunResult& result) {
    const std::string skipped = SkippedSummary(result, kSkippedShown);
    ctx_.platform.dialogs.ShowMessage(kQuestionCaption,
                                      skipped.empty() ? stoppedText : std::string(stoppedText) + "\r\n" + skipped,
                                      MessageIcon::Warning);
    // Must be set before Close, so that CloseQuery lets this request through without another
    // question.
    closeAfterCopy_ = true;
    screen().Close(*this);
}

void MainForm::Label1Click() {
    screen().MinimizeToTray(*this);
    if (ctx_.state.DownloadInProgress == 1) {
        tray_.pictureList.assign(std::begin(kTrayFrames), std::end(kTrayFrames));
        tray_.cycleInterval = 400;
        tray_.cycling = true;
        // The tray fields are changed first and the revision raised last, here and in
        // TrayIcon1DblClick.
        ++tray_.revision;
    }
}

void MainForm::Label2Click() { screen().Close(*this); }

void MainForm::Label3Click() {
    Forward("ScrollBox2");
    MarkTab(1);
    Click("Button1");
}

void MainForm::Label4Click() {
    MarkTab(1);
    ShowPagesOnly({"ScrollBox1"});
}

void MainForm::Label5Click() {
    MarkTab(2);
    ShowPagesOnly({"ScrollBox8"});
    FormActivate();
}

void MainForm::Label6Click() {
    MarkTab(3);
    // "help" is appended as is, so SoftUrl11 must already end with any separator needed. The page
    // on show does not change, only the tab marker.
    OpenDocument(ctx_.platform.shell, ctx_.state.SoftUrl11 + "help");
}

void MainForm::Label7Click() {
    MarkTab(4);
    OpenDocument(ctx_.platform.shell, ctx_.state.SoftUrl11);
}

void MainForm::Label8Click() { OpenDocument(ctx_.platform.shell, ctx_.state.QqPageUrl); }

void MainForm::Label9Click() { screen().Show(ctx_.shareWindow); }

void MainForm::TrayIcon1DblClick() {
    tray_.cycling = false;
    tray_.pictureList.clear();
    // Cycling may have stopped at any frame, so the icon is put back to the first one.
    tray_.icon = kTrayFrames[0];
    ++tray_.revision;
    screen().ForegroundApplication();
    screen().RestoreFromTray(*this);
}

void MainForm::N1Click() { TrayIcon1DblClick(); }

void MainForm::N7Click() { OpenDocument(ctx_.platform.shell, ctx_.state.SoftUrl11); }

void MainForm::N9Click() { screen().Close(*this); }

void MainForm::Button6Click() { screen().ShowApplication(*this); }

}  // namespace qw::ui
