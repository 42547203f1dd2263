// The personal-data step of the wizard (ScrollBox3) and the left half of the one-key page
// (ScrollBox8): the toggles, status lines, folder links, the backup and restore buttons with
// their status line and progress bar, and the status refresh.
#include <optional>

#include "app/sys_fun.h"
#include "backup/personal_backup.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr const char* kRunning = "正在执行，请稍候......";

// Shows a run on a page's status line and bar, painting as it goes: the run keeps the
// window's thread, and the window only repaints when asked.
class PageView : public BackupView {
public:
    // `stop` turns true when the person chose to quit during the run.
    PageView(Form& form, Screen& screen, Dialogs& dialogs, const char* status, const char* bar, const bool& stop)
        : form_(form), screen_(screen), dialogs_(dialogs), status_(status), bar_(bar), stop_(stop) {}
    // Reads through the reference given to the constructor, so a stopCopy_ that turns true in
    // mid-run is seen at the next call.
    bool StopRequested() override { return stop_; }
    void GroupStarted() override {
        form_.Show(status_);
        form_.SetPosition(bar_, 0);
        form_.Show(bar_);
        Paint();
    }
    void Status(const std::string& text) override {
        form_.SetCaption(status_, text);
        Paint();
    }
    // With resetPosition false the bar keeps its position and counts on under the new maximum, so
    // several folders can share one sweep of the bar.
    void FolderStarted(int maximum, bool resetPosition) override {
        form_.SetMaximum(bar_, maximum);
        if (resetPosition) form_.SetPosition(bar_, 0);
        Paint();
    }
    // Moves the bar one unit but repaints only when the whole percentage changes. With a maximum
    // of 400, positions 4 to 7 all give 1 and position 8 gives 2, so the repaint comes at 8. A
    // maximum of 0 counts as 0 percent, which avoids dividing by zero.
    void Step() override {
        const Control& bar = form_.at(bar_);
        form_.SetPosition(bar_, bar.position + 1);
        // A repaint per percent is enough for the eye and cheap for big folders.
        const int percent = bar.maximum > 0 ? bar.position * 100 / bar.maximum : 0;
        if (percent != lastPercent_) Paint();
    }
    // Fills the bar whatever position it had reached, so a folder that took fewer steps than its
    // maximum still ends full.
    void FolderDone() override {
        form_.SetPosition(bar_, form_.at(bar_).maximum);
        Paint();
    }
    // A message box of the main window; "是" (the default button) keeps the newer files.
    bool ReplaceNewer(const std::vector<std::string>& newerFiles) override {
        // True, meaning replace them, comes from an explicit No alone; whatever else the box
        // returns leaves the newer files in place.
        return dialogs_.AskYesNo(MainForm::kQuestionCaption, NewerFilesQuestion(newerFiles, kNewerShown),
                                 MessageIcon::Question) == DialogAnswer::No;
    }

private:
    // Notes the percentage being painted before refreshing, so Step compares against what is on
    // screen, whichever method painted last.
    void Paint() {
        const Control& bar = form_.at(bar_);
        lastPercent_ = bar.maximum > 0 ? bar.position * 100 / bar.maximum : 0;
        screen_.Refresh(form_);
    }
    static constexpr size_t kNewerShown = 10;
    Form& form_;
    Screen& screen_;
    Dialogs& dialogs_;
    // Control names, kept as bare pointers: they must outlive the view. The click handlers pass
    // string literals, which do.
    const char* status_;
    const char* bar_;
    // Bound to the form's stopCopy_, not copied; a copy would freeze the value the flag had when
    // the run began.
    const bool& stop_;
    // No percentage Step works out for a bar starting at 0 is negative, so -1 makes a first Step
    // paint even if nothing was painted before it.
    int lastPercent_ = -1;
};

// One switch is several controls on the same rectangle: the on and off pictures, the check box
// holding the state the click handlers read, and a click area. The tables below fill the fields in
// this order.
struct ToggleLayout {
    const char* label;
    int top;
    const char* on;
    const char* off;
    const char* box;
};

}  // namespace

// The status labels start with a placeholder text; FormActivate replaces it with the real state of
// the backup.
void MainForm::BuildDataBackupPage() {
    const std::string page = "ScrollBox3";
    Add(Picture("Image51", page, {40, 96, 163, 40}, "GROUP_DOCS"));
    Add(Picture("Image57", page, {40, 160, 163, 40}, "GROUP_FAV"));
    Add(Picture("Image60", page, {40, 232, 163, 40}, "GROUP_DESK"));
    for (const auto& [name, top] : {std::pair{"Label21", 122}, std::pair{"Label27", 186}, std::pair{"Label28", 258}})
        Add(TextLabel(name, page, {88, top, 265, 12}, "备份状态：检测中...", Rgb(0x6f, 0x7f, 0x76)));
    // Each top lies 10 above that of the status line it belongs to: 112 goes with 122, 176 with
    // 186, 248 with 258.
    const ToggleLayout toggles[] = {{"Label22", 112, "Image54", "Image53", "CheckBox1"},
                                    {"Label23", 176, "Image56", "Image55", "CheckBox2"},
                                    {"Label25", 248, "Image59", "Image58", "CheckBox3"}};
    for (const auto& t : toggles) {
        // The three start in agreement: on picture hidden, off picture shown, box unticked.
        // FlipToggle relies on exactly one picture being visible.
        Add(Picture(t.on, page, {360, t.top, 38, 18}, "TOGGLE_ON", false));
        Add(Picture(t.off, page, {360, t.top, 38, 18}, "TOGGLE_OFF"));
        Add(CheckBox(t.box, page, {360, t.top, 38, 18}, false));
        Add(ClickArea(t.label, page, {360, t.top, 38, 18}));
        // t is captured by value because the table is local to this function and gone when the
        // click comes; the names inside it are literals and stay valid.
        OnClick(t.label, [this, t] { FlipToggle(t.on, t.off, t.box, true); });
    }
    Add(Picture("Image47", page, {286, 336, 203, 43}, "WIZ_BACKUP"));
    Add(Picture("Image48", page, {286, 336, 203, 43}, "WIZ_BACKUP_HOT", false));
    Add(ClickArea("Label20", page, {286, 336, 203, 43}));
    // Status line and bar lie across the backup button's area (the button spans 336 to 379 in
    // height, the line starts at 341), so they start hidden and Label20Click hides the button
    // before showing them.
    Control status = TextLabel("Label29", page, {48, 341, 529, 12}, kRunning);
    status.visible = false;
    Add(status);
    Add(ProgressBar("ProgressBar1", page, {48, 360, 681, 17}));

    AddHoverPair("Label20", "Image48");
    OnClick("Label20", [this] { Label20Click(); });
    OnClick("Label21", [this] { Label21Click(); });
    OnClick("Label27", [this] { Label27Click(); });
    OnClick("Label28", [this] { Label28Click(); });
}

// A button of the one-key page: its picture, hover and busy pictures, and the click area.
void MainForm::AddPageButton(const std::string& page, const char* normal, const char* hover, const char* busy,
                             const char* label, int left, const std::string& picture) {
    // The hover and busy pictures are found by suffix: KEY_BACKUP also needs KEY_BACKUP_HOT and
    // KEY_BACKUP_BUSY. All of them share one rectangle, and just the normal one starts visible.
    Add(Picture(normal, page, {left, 352, 120, 32}, picture));
    Add(Picture(hover, page, {left, 352, 120, 32}, picture + "_HOT", false));
    Add(Picture(busy, page, {left, 352, 120, 32}, picture + "_BUSY", false));
    Add(ClickArea(label, page, {left, 352, 120, 32}));
    AddHoverPair(label, hover);
}

// Shows the same three groups as the wizard's data page, but with its own switches, CheckBox4 to
// CheckBox6, so ticks made on one page do not carry over to the other.
void MainForm::BuildOneKeyPage() {
    const std::string page = "ScrollBox8";
    for (const auto& [name, top] : {std::pair{"Label49", 146}, std::pair{"Label55", 208}, std::pair{"Label52", 272}})
        Add(TextLabel(name, page, {104, top, 225, 12}, "检测中...", Rgb(0x6f, 0x7f, 0x76)));
    const ToggleLayout toggles[] = {{"Label50", 128, "Image79", "Image80", "CheckBox4"},
                                    {"Label53", 192, "Image81", "Image85", "CheckBox5"},
                                    {"Label54", 256, "Image83", "Image86", "CheckBox6"}};
    for (const auto& t : toggles) {
        Add(Picture(t.on, page, {344, t.top, 38, 18}, "TOGGLE_ON", false));
        Add(Picture(t.off, page, {344, t.top, 38, 18}, "TOGGLE_OFF"));
        Add(CheckBox(t.box, page, {344, t.top, 38, 18}, false));
        Add(ClickArea(t.label, page, {344, t.top, 38, 18}));
        // The false makes FlipToggle judge the state by the off picture here; the wizard's page
        // judges by the on picture.
        OnClick(t.label, [this, t] { FlipToggle(t.on, t.off, t.box, false); });
    }
    AddPageButton(page, "Image74", "Image75", "Image82", "Label48", 30, "KEY_BACKUP");
    AddPageButton(page, "Image77", "Image76", "Image78", "Label59", 262, "KEY_RESTORE");
    Add(TextLabel("Label60", page, {32, 312, 56, 12}, "备份路径："));
    // Empty until FormActivate writes the current DataBakDir into it.
    Control path = TextLabel("Label61", page, {88, 312, 289, 12}, "", Rgb(0x14, 0x6c, 0x3e));
    path.font.underline = true;
    path.cursor = Cursor::Hand;
    Add(path);
    Control status = TextLabel("Label57", page, {32, 309, 345, 12}, kRunning);
    status.visible = false;
    status.background = kWhite;
    status.transparent = false;  // it covers the path line beneath
    Add(status);
    Add(ProgressBar("ProgressBar3", page, {32, 328, 351, 17}));

    OnClick("Label48", [this] { Label48Click(); });
    OnClick("Label59", [this] { Label59Click(); });
    // These lines report the same folders as the wizard's lines, so they reuse those handlers.
    OnClick("Label49", [this] { Label21Click(); });
    OnClick("Label55", [this] { Label27Click(); });
    OnClick("Label61", [this] { Label61Click(); });
}

// Takes the state from the pictures, not from the check box, then swaps the pictures and makes the
// box follow. If the switch is on, the off picture appears, the on picture goes and the box is
// unticked. Both values of readOn give the same answer as long as exactly one picture is visible.
void MainForm::FlipToggle(const char* onPicture, const char* offPicture, const char* box, bool readOn) {
    const bool on = readOn ? at(onPicture).visible : !at(offPicture).visible;
    SetVisible(offPicture, on);
    SetVisible(onPicture, !on);
    SetChecked(box, !on);
}

// Backs up the ticked groups, then moves the wizard on to ScrollBox4. It stays on this page if the
// work is refused because something else is busy, if the copy was stopped, or if files were left
// out and the person does not accept that.
void MainForm::Label20Click() {
    const GroupSelection groups{at("CheckBox1").checked, at("CheckBox2").checked, at("CheckBox3").checked};
    std::optional<BusyHold> hold;  // with nothing to copy the step only moves on
    if (groups.any()) {
        // Asked before this click takes its own hold, so that hold cannot be what refuses it.
        if (RefusedWhileBusy("Label29")) return;
        // Built inside the optional so that it outlives this block: the hold lasts until the
        // function returns, through the question about skipped files as well.
        hold.emplace(ctx_.state, BusyWork::PersonalCopy);
        for (const char* name : {"Label20", "Image47", "Image48"}) Hide(name);
        SetTextColour("Label29", kBlack);
        Show("Label29");
        Show("ProgressBar1");
    }
    // Runs even when nothing is ticked; the view then names controls that are still hidden.
    PageView view(*this, screen(), ctx_.platform.dialogs, "Label29", "ProgressBar1", stopCopy_);
    const BackupRunResult result = RunBackup(ctx_.platform, ctx_.state, groups, BackupPage::Wizard, view);
    // The page goes back to its idle look before the result is examined, so each way out below
    // leaves a usable button. Image48 is left out, being the hover picture that AddHoverPair looks
    // after.
    Hide("ProgressBar1");
    Hide("Label29");
    Show("Label20");
    Show("Image47");
    // Comes before the question about skipped files: someone who chose to quit is not asked
    // whether to go on.
    if (result.report.stopped) return CloseAfterStoppedCopy(busy_text::kBackupStopped, result);
    const std::string skipped = SkippedSummary(result, kSkippedShown);
    if (SomethingNotCopied(result)) {
        // Whatever is not in the backup is lost by the reinstall: the user decides.
        const std::string question = skipped + "\r\n\r\n这些文件没有备份，重装系统后将会丢失。\r\n" +
                                     "选择“是”继续下一步，选择“否”留在本页处理。";
        if (ctx_.platform.dialogs.AskYesNo(kQuestionCaption, question, MessageIcon::Warning) != DialogAnswer::Yes) {
            // The reason the run broke off, when there is one, takes the place of the list of
            // skipped files. It stays in red on the page so the person can act on it and try
            // again.
            SetCaption("Label29", result.stop ? StopText(*result.stop) : skipped);
            SetTextColour("Label29", kRed);
            Show("Label29");
            return;
        }
    }
    // An earlier attempt that ended in the branch above may have left the line red.
    SetTextColour("Label29", kBlack);
    Forward("ScrollBox4");
}

// The one-key page's backup. Unlike the wizard's step it leads nowhere afterwards, so files left
// out are reported in a plain message and no decision is asked for.
void MainForm::Label48Click() {
    if (RefusedWhileBusy("Label57")) return;
    // Held to the end of the function, so the work still counts as busy while the closing message
    // is open.
    const BusyHold hold(ctx_.state, BusyWork::PersonalCopy);
    SetTextColour("Label57", kBlack);
    // The click areas of both buttons go, so neither backup nor restore can be started again from
    // here during the run. The path line goes too, because the status line uses its place.
    for (const char* name : {"Label48", "Label59", "Label61", "Label60"}) Hide(name);
    // Image82 and Image78 are the busy pictures of the backup and restore buttons; both show,
    // whichever of the two is running.
    Show("Image82");
    Show("Image78");
    // The ticks are read once, before the copy; the run works from this snapshot.
    const GroupSelection groups{at("CheckBox4").checked, at("CheckBox5").checked, at("CheckBox6").checked};
    PageView view(*this, screen(), ctx_.platform.dialogs, "Label57", "ProgressBar3", stopCopy_);
    const BackupRunResult result = RunBackup(ctx_.platform, ctx_.state, groups, BackupPage::OneKey, view);
    // Reads the backup's state again so that the status lines on both pages reflect what this run
    // wrote.
    FormActivate();
    for (const char* name : {"Label57", "ProgressBar3", "Image82", "Image78"}) Hide(name);
    for (const char* name : {"Label48", "Label59", "Label61", "Label60"}) Show(name);
    if (result.report.stopped) return CloseAfterStoppedCopy(busy_text::kBackupStopped, result);
    const std::string skipped = SkippedSummary(result, kSkippedShown);
    if (!skipped.empty()) ctx_.platform.dialogs.ShowMessage(kQuestionCaption, skipped, MessageIcon::Warning);
}

// The mirror of Label48Click, with the same hold, controls and switches, but RunRestore does the
// work and the status lines are not read again afterwards.
void MainForm::Label59Click() {
    if (RefusedWhileBusy("Label57")) return;
    const BusyHold hold(ctx_.state, BusyWork::PersonalCopy);
    SetTextColour("Label57", kBlack);
    for (const char* name : {"Label48", "Label59", "Label61", "Label60"}) Hide(name);
    Show("Image82");
    Show("Image78");
    const GroupSelection groups{at("CheckBox4").checked, at("CheckBox5").checked, at("CheckBox6").checked};
    PageView view(*this, screen(), ctx_.platform.dialogs, "Label57", "ProgressBar3", stopCopy_);
    const BackupRunResult result = RunRestore(ctx_.platform, ctx_.state, groups, view);
    for (const char* name : {"Label57", "ProgressBar3", "Image82", "Image78"}) Hide(name);
    for (const char* name : {"Label48", "Label59", "Label61", "Label60"}) Show(name);
    // Tested before the summary, so a restore the person stopped closes with its own text and
    // shows no second message about skipped files.
    if (result.report.stopped) return CloseAfterStoppedCopy(busy_text::kRestoreStopped, result);
    const std::string skipped = SkippedSummary(result, kSkippedShown);
    if (!skipped.empty()) ctx_.platform.dialogs.ShowMessage(kQuestionCaption, skipped, MessageIcon::Warning);
}

// Reads the backup state once and spreads it over the pages: each group's text goes to its wizard
// line and its one-key line, and the system image's state to Label65 and Label67. Called when the
// wizard enters the data page and after a one-key backup.
void MainForm::FormActivate() {
    const BackupStatus s = ReadBackupStatus(ctx_.platform, ctx_.state);
    SetCaption("Label61", ctx_.state.DataBakDir);
    // The table points into s instead of copying its strings, so s must stay alive until the loop
    // is done.
    const std::tuple<const char*, const char*, const std::string*, bool> lines[] = {
        {"Label21", "Label49", &s.documents, s.documentsBacked},
        {"Label27", "Label55", &s.favorites, s.favoritesBacked},
        {"Label28", "Label52", &s.desktops, s.desktopsBacked}};
    for (const auto& [wizard, oneKey, text, backed] : lines) {
        SetCaption(wizard, *text);
        if (backed) SetCursor(wizard, Cursor::Hand);
        SetCaption(oneKey, *text);
    }
    SetCaption("Label65", s.imageText);
    SetCursor("Label65", s.imageExists ? Cursor::Hand : Cursor::Arrow);
    if (s.imageExists) SetUnderline("Label65", true);
    SetCaption("Label67", s.imagePath);
}

// Opens the folder itself with its default action, Explorer: a path handed to Explorer as
// its command line could be read as Explorer's own switches (a comma starts one).
void MainForm::OpenBackupFolder(const std::string& folder) { OpenDocument(ctx_.platform.shell, folder); }

// Looks at the disk at the moment of the click, since the folder may have gone after the status
// was read; if it is missing, the click does nothing. The two parts are joined as they stand, so
// the separator has to come from one of them.
void MainForm::Label21Click() {
    const std::string folder = ctx_.state.DataBakDir + kDocumentsBackup;
    if (ctx_.platform.files.FolderExists(folder)) OpenBackupFolder(folder);
}

void MainForm::Label27Click() {
    const std::string folder = ctx_.state.DataBakDir + kFavoritesBackup;
    if (ctx_.platform.files.FolderExists(folder)) OpenBackupFolder(folder);
}

void MainForm::Label28Click() {
    // The desktop backup is two folders, the common one and the user's. Each one that exists is
    // opened, so a click can open two windows.
    for (const char* sub : {kCommonDesktopBackup, kUserDesktopBackup}) {
        const std::string folder = ctx_.state.DataBakDir + sub;
        if (ctx_.platform.files.FolderExists(folder)) OpenBackupFolder(folder);
    }
}

void MainForm::Label61Click() {
    if (ctx_.platform.files.FolderExists(ctx_.state.DataBakDir)) OpenBackupFolder(ctx_.state.DataBakDir);
}

// The image file must exist, but it is the folder around it that opens: opening the image would
// start its default action.
void MainForm::Label65Click() {
    if (ctx_.platform.files.FileExists(ctx_.state.SystemBakImage)) OpenBackupFolder(ctx_.state.SystemBakDir);
}

// Needs only the folder, so it works before there is any image in it.
void MainForm::Label67Click() {
    if (ctx_.platform.files.FolderExists(ctx_.state.SystemBakDir)) OpenBackupFolder(ctx_.state.SystemBakDir);
}

}  // namespace qw::ui
