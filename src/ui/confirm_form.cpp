/*
 * Builds one reusable dialog and switches it between backup and restore by showing, hiding, moving
 * and re-captioning named controls. The constructor adds the controls and wires the buttons; a
 * Prepare call must then come before a showing, as it sets the texts and clears the flag of its
 * own mode. The main buttons write the answer into the public flags, and restore also puts the
 * chosen path into the shared run state, before Finish hides the form.
 */
#include "ui/confirm_form.h"

#include <tuple>
#include <utility>

namespace qw::ui {

namespace {

constexpr const char* kCancelHint = "点击【取消】则取消本操作！";

}  // namespace

// Controls are painted in the order they are added and hit-tested in reverse. So a button adds its
// normal picture first, then the hover picture that covers it, then the transparent click area,
// which stays on top and receives the mouse.
ConfirmForm::ConfirmForm(Platform& platform, RunState& state, Screen& screen)
    : Form("TForm4", "系统备份还原", kWidth, kHeight, screen), platform_(platform), state_(state) {
    Control background = Picture("Image1", "", {0, 0, kWidth, kHeight}, "CONFIRM_BACKUP_BG");
    background.dragsWindow = true;
    Add(background);
    // Picture holders outside the client area.
    Add(Picture("Image12", "", {kWidth + 16, 0, kWidth, kHeight}, "CONFIRM_BACKUP_BG"));
    // With left at 481 in a client area 465 wide, both holders are clipped to nothing; they only
    // lend their picture names to Image1 when the mode changes.
    Add(Picture("Image13", "", {kWidth + 16, kHeight + 16, kWidth, kHeight}, "CONFIRM_RESTORE_BG"));

    Add(Picture("Image2", "", {432, 0, 33, 29}, "DLG_CLOSE"));
    Add(Picture("Image3", "", {432, 0, 33, 29}, "DLG_CLOSE_HOT", false));
    Add(ClickArea("Label1", "", {432, 0, 33, 29}));
    Add(Picture("Image4", "", {104, 232, 100, 32}, "DLG_BACKUP"));
    Add(Picture("Image5", "", {104, 232, 100, 32}, "DLG_BACKUP_HOT", false));
    Add(ClickArea("Label4", "", {104, 232, 100, 32}));
    Add(Picture("Image7", "", {264, 232, 100, 32}, "DLG_CANCEL"));
    Add(Picture("Image6", "", {264, 232, 100, 32}, "DLG_CANCEL_HOT", false));
    Add(ClickArea("Label8", "", {264, 232, 100, 32}));
    // The restore button waits outside until restore mode moves it over the backup button.
    Add(Picture("Image8", "", {104, kHeight + 40, 100, 32}, "DLG_RESTORE", false));
    Add(Picture("Image9", "", {104, kHeight + 40, 100, 32}, "DLG_RESTORE_HOT", false));
    Add(ClickArea("Label9", "", {104, kHeight + 40, 100, 32}, false));
    Add(Picture("Image10", "", {368, 77, 55, 24}, "DLG_BROWSE", false));
    Add(Picture("Image11", "", {368, 77, 55, 24}, "DLG_BROWSE_HOT", false));
    Add(ClickArea("Label2", "", {368, 77, 55, 24}, false));

    Control edit = EditBox("Edit1", "", {40, 80, 321, 20}, "");
    edit.enabled = false;  // the path is chosen, never typed
    Add(edit);
    Add(TextLabel("Label3", "", {40, 60, 385, 12}, ""));
    // The right edge, 40 + 321 = 361, is also that of Edit1, so the right-aligned text ends under
    // the end of the box.
    Control defaultHint = TextLabel("Label10", "", {40, 106, 321, 12}, "*如无特殊需求，按默认即可！", kRed);
    defaultHint.alignment = Alignment::Right;
    defaultHint.visible = false;
    Add(defaultHint);
    for (const auto& [name, top, colour] :
         {std::tuple{"Label7", 140, kBlack}, std::tuple{"Label5", 172, kRed}, std::tuple{"Label6", 192, kRed}}) {
        Control line = TextLabel(name, "", {24, top, 417, 12}, "", colour);
        line.alignment = Alignment::Center;
        Add(line);
    }

    OnClick("Label4", [this] {
        BackupConfirmed = 1;
        Finish();
    });
    OnClick("Label8", [this] {
        BackupConfirmed = 0;
        Finish();
    });
    OnClick("Label9", [this] {
        RestoreConfirmed = 1;
        // The path is read at the click, so an image picked with the browse button replaces the
        // default one.
        state_.RestoreImagePath = at("Edit1").caption;
        Finish();
    });
    // Closing sets no flag, so the 0 left by the Prepare call stands and means not confirmed.
    OnClick("Label1", [this] { Finish(); });
    OnClick("Label2", [this] {
        const std::string path = BrowseForFile(kImageFilter);
        // A cancelled dialog gives an empty path; the path already shown is then kept.
        if (!path.empty()) SetCaption("Edit1", path);
    });
    for (const auto& [area, hover] :
         {std::pair{"Label1", "Image3"}, std::pair{"Label4", "Image5"}, std::pair{"Label8", "Image6"},
          std::pair{"Label9", "Image9"}, std::pair{"Label2", "Image11"}})
        AddHoverPair(area, hover);
}

std::string ConfirmForm::BrowseForFile(const std::string& filter) { return platform_.dialogs.BrowseForFile(filter); }

void ConfirmForm::PrepareBackup(const std::string& imagePath, const std::string& systemDrive,
                                const std::optional<std::string>& lastBackup) {
    SetCaption("Edit1", imagePath);
    // Takes back what PrepareRestore shows. The restore button keeps the place it was moved to, so
    // hiding it is what lets clicks reach the backup button again.
    for (const char* name : {"Label9", "Image8", "Image9", "Label10", "Label2", "Image10", "Image11"}) Hide(name);
    SetPicture("Image1", at("Image12").picture);
    SetCaption("Label3", "将" + systemDrive + "盘系统备份到下面路径:");
    SetCaption("Label6", kCancelHint);
    if (lastBackup) {
        SetCaption("Label7", "您的系统已经备份过了，上一次备份时间为：" + *lastBackup);
        Show("Label7");
        SetTextColour("Label7", kBlack);
        SetCaption("Label5", "点击【立即备份】重启计算机将会覆盖之前的备份！");
    } else {
        SetCaption("Label7", "*计算机将重启进行系统备份！");
        Hide("Label7");
        SetCaption("Label5", "点击【立即备份】将会重启您的计算机进行备份！");
    }
    BackupConfirmed = 0;
    for (const char* name : {"Label5", "Label3", "Label6"}) Show(name);
}

void ConfirmForm::PrepareRestore(const std::string& imagePath) {
    SetCaption("Edit1", imagePath);
    SetCaption("Label3", "还原镜像的位置(路径不要存在中文或空格)：");
    const Rect backup = at("Label4").bounds;
    // Only left and top are copied: {104, 320, 100, 32} becomes {104, 232, 100, 32}, and a second
    // call changes nothing. Label4 can stay visible, because the restore controls were added later
    // and lie above it.
    for (const char* name : {"Label9", "Image9", "Image8"}) {
        Rect r = at(name).bounds;
        r.left = backup.left;
        r.top = backup.top;
        SetBounds(name, r);
    }
    for (const char* name : {"Label9", "Image8", "Label10"}) Show(name);
    SetPicture("Image1", at("Image13").picture);
    Show("Label2");
    Show("Image10");
    SetCaption("Label7", "如果系统有重要资料，请先备份完资料后再执行系统还原操作！");
    SetCaption("Label5", "点击【立即还原】将重启计算机进行还原！");
    SetCaption("Label6", kCancelHint);
    for (const char* name : {"Label5", "Label6", "Label3", "Label7"}) Show(name);
    RestoreConfirmed = 0;
}

}  // namespace qw::ui
