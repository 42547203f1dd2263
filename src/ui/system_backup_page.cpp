// The right half of the one-key page (ScrollBox8): the lasting restore entry option, the boot
// menu seconds, the image paths, and the system backup and restore buttons, which confirm
// in TForm4, stage the boot-time job and restart the computer.
#include "backup/backup_helpers.h"
#include "deploy/countdown.h"
#include "deploy/staging.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr const char* kReading = "正在读取...";
constexpr const char* kStagingFailed = "错误：操作未能完成，计算机不会重启！";

}  // namespace

void MainForm::BuildSystemBackupHalf() {
    const std::string page = "ScrollBox8";
    Control restoreEntry = CheckBox("CheckBox7", page, {424, 120, 13, 13}, true);
    restoreEntry.checked = true;
    restoreEntry.hint = "用于某些不能LBA寻址BIOS,一般不勾选此项";
    Add(restoreEntry);
    Add(TextLabel("Label62", page, {440, 120, 337, 12}, "在系统启动菜单显示【青苇一键还原系统】选项（推荐）"));
    Control secondsLabel = TextLabel("Label63", page, {424, 256, 337, 12}, "显示系统启动菜单的时间：     秒");
    Control seconds = EditBox("Edit1", page, {568, 252, 25, 16}, "5");
    seconds.maxLength = 2;
    seconds.digitsOnly = true;
    // On UEFI the entry lives in the firmware's boot menu, which waits as its setup says: the
    // field gives way to how the entry is reached.
    if (StagesThroughFirmwareEntries(ctx_.platform)) {
        seconds.visible = false;
        secondsLabel.caption = stage_text::kUefiRestoreEntryHowTo;
        // Three lines in the room the field and the two lines above it leave.
        secondsLabel.bounds = {424, 228, 337, 48};
        secondsLabel.wordWrap = true;
        secondsLabel.hint = stage_text::kUefiRestoreEntryHowTo;
    }
    Add(secondsLabel);
    Add(seconds);
    Add(TextLabel("Label64", page, {424, 280, 88, 12}, "还原镜像位置："));
    Control image = TextLabel("Label65", page, {512, 280, 249, 12}, kReading, Rgb(0x14, 0x6c, 0x3e));
    Add(image);
    Add(TextLabel("Label66", page, {424, 304, 88, 12}, "备份C盘系统到："));
    Control target = TextLabel("Label67", page, {512, 304, 249, 12}, kReading, Rgb(0x14, 0x6c, 0x3e));
    target.font.underline = true;
    target.cursor = Cursor::Hand;
    Add(target);
    Control status = TextLabel("Label70", page, {424, 325, 337, 12}, "正在执行，请稍候......");
    status.endEllipsis = true;  // several refusals are longer than the line: a cut one must look cut
    status.visible = false;
    Add(status);
    AddPageButton(page, "Image89", "Image90", "Image91", "Label69", 422, "SYS_BACKUP");
    AddPageButton(page, "Image84", "Image87", "Image88", "Label68", 638, "SYS_RESTORE");
    OnClick("CheckBox7", [this] { SetChecked("CheckBox7", !at("CheckBox7").checked); });
    OnClick("Label69", [this] { Label69Click(); });
    OnClick("Label68", [this] { Label68Click(); });
    OnClick("Label65", [this] { Label65Click(); });
    OnClick("Label67", [this] { Label67Click(); });
}

void MainForm::EnterSystemBusyLook() {
    Hide("Label69");
    Show("Image91");
    Hide("Label68");
    Show("Image88");
    SetCaption("Label70", "正在执行，请稍候......");
    SetTextColour("Label70", kBlack);
    Show("Label70");
    screen().Refresh(*this);
}

bool MainForm::StagingSucceeded(const StageOutcome& outcome, bool earlierStaged) {
    if (outcome.stageFailed) StageFailed = 1;
    const bool ok = outcome.staged && !outcome.stageFailed && outcome.errorBox.empty();
    // The normal look comes back either way; a failure keeps its text visible and in red.
    Show("Label69");
    Hide("Image91");
    Show("Label68");
    Hide("Image88");
    if (ok) {
        Hide("Label70");
        return true;
    }
    // A staging of this click that did succeed (the restore entry before a failed backup), or
    // what a failed one could not take back, waits now without a restart: the link takes it
    // back. A refusal changed nothing, and the drives are not searched for it.
    if (earlierStaged || outcome.recordBegun) RefreshPendingNotice(false);
    std::string text = outcome.labelChanged ? outcome.statusText : outcome.errorBox;
    if (text.empty()) text = kStagingFailed;
    SetCaption("Label70", text);
    SetTextColour("Label70", kRed);
    Show("Label70");
    if (!outcome.errorBox.empty())
        ctx_.platform.dialogs.ShowMessage(kProductTitle, outcome.errorBox, MessageIcon::Error);
    return false;
}

StageOutcome MainForm::StageAskingToClearEncryption(StageContext& stage,
                                                   const std::function<StageOutcome(StageContext&)>& flow) {
    const StageOutcome first = flow(stage);
    if (first.clearEncryptionQuestion.empty()) return first;
    if (ctx_.platform.dialogs.AskYesNo(kQuestionCaption, first.clearEncryptionQuestion, MessageIcon::Warning) !=
        DialogAnswer::Yes)
        return first;
    stage.clearEncryptionAgreed = true;
    return flow(stage);
}

void MainForm::RestartNow() {
    ctx_.state.SkipExitPrompt = 1;
    (void)ctx_.platform.processes.Exec(kRestartCommand, kShowHidden);
}

void MainForm::Label69Click() {
    if (RefusedWhileBusy("Label70")) return;
    const BusyHold hold(ctx_.state, BusyWork::Staging);
    ConfirmForm& dialog = ctx_.confirmWindow;
    std::optional<std::string> lastBackup;
    if (ctx_.platform.files.FileExists(ctx_.state.SystemBakImage)) {
        std::string created, written, accessed;
        GetFileTimeTexts(ctx_.platform, ctx_.state.SystemBakImage, created, written, accessed);
        lastBackup = accessed;
    }
    dialog.PrepareBackup(ctx_.state.SystemBakImage, ctx_.platform.env.Get("SystemDrive").value_or(""), lastBackup);
    screen().ShowModal(dialog);
    if (dialog.BackupConfirmed != 1) return;

    EnterSystemBusyLook();
    StageContext stage{ctx_.platform, ctx_.state, ctx_.allowStandIns};
    StageFailed = 0;
    if (at("CheckBox7").checked) {
        // The entry is staged first: a backup refused after it would leave the entry behind alone.
        if (const auto refused = SystemBackupEarlyRefusal(stage)) {
            (void)StagingSucceeded(*refused);
            return;
        }
        if (!StagingSucceeded(InstallRestoreEntry(stage, at("Edit1").caption))) return;
    }
    if (at("CheckBox7").checked) EnterSystemBusyLook();
    if (!StagingSucceeded(StageSystemBackup(stage), at("CheckBox7").checked)) return;
    RestartNow();
}

void MainForm::Label68Click() {
    if (RefusedWhileBusy("Label70")) return;
    const BusyHold hold(ctx_.state, BusyWork::Staging);
    ConfirmForm& dialog = ctx_.confirmWindow;
    dialog.PrepareRestore(ctx_.state.SystemBakImage);
    screen().ShowModal(dialog);
    if (dialog.RestoreConfirmed != 1) return;

    EnterSystemBusyLook();
    StageContext stage{ctx_.platform, ctx_.state, ctx_.allowStandIns};
    StageFailed = 0;
    if (!StagingSucceeded(StageAskingToClearEncryption(stage, StageRestore))) return;
    RestartNow();
}

}  // namespace qw::ui
