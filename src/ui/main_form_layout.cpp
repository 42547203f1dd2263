// The controls of the main window in their creation order: a later control lies above an
// earlier one of the same parent. Pictures name the skin's pictures (resources/skin).
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr Rect kPageBounds{8, 112, 785, 401};
constexpr Rect kPageHeader{64, 16, 655, 29};

}  // namespace

void MainForm::BuildFrame() {
    Control background = Picture("Image1", "", {0, 0, kWidth, kHeight}, "MAIN_BG");
    background.dragsWindow = true;
    Add(background);

    // Title-bar buttons: normal picture, hover picture, click area.
    Add(Picture("Image2", "", {727, 1, 33, 22}, "MIN"));
    Add(Picture("Image4", "", {727, 1, 33, 22}, "MIN_HOT", false));
    Add(ClickArea("Label1", "", {727, 1, 33, 22}));
    Add(Picture("Image3", "", {760, 1, 33, 22}, "CLOSE"));
    Add(Picture("Image5", "", {760, 1, 33, 22}, "CLOSE_HOT", false));
    Add(ClickArea("Label2", "", {760, 1, 33, 22}));

    // The four tabs; the marker lies above the hover pictures and below the click areas.
    const int tabLeft[] = {342, 456, 568, 680};
    for (int i = 0; i < 4; ++i)
        Add(Picture("Image" + std::to_string(9 + i), "", {tabLeft[i], 28, 100, 77}, "TAB" + std::to_string(i + 1)));
    for (int i = 0; i < 4; ++i)
        Add(Picture("Image" + std::to_string(13 + i), "", {tabLeft[i], 28, 100, 77},
                    "TAB" + std::to_string(i + 1) + "_HOT", false));
    Add(Picture("Image17", "", {tabLeft[0], 28, 100, 77}, "", false));
    for (int i = 0; i < 4; ++i) Add(ClickArea("Label" + std::to_string(4 + i), "", {tabLeft[i], 28, 100, 77}));

    // The bottom links and the version line.
    Add(Picture("Image18", "", {528, 524, 158, 22}, "LINK_QQ"));
    Add(Picture("Image19", "", {528, 524, 158, 22}, "LINK_QQ_HOT", false));
    Add(ClickArea("Label8", "", {528, 524, 158, 22}));
    Add(Picture("Image20", "", {704, 524, 85, 22}, "LINK_SHARE"));
    Add(Picture("Image21", "", {704, 524, 85, 22}, "LINK_SHARE_HOT", false));
    Add(ClickArea("Label9", "", {704, 524, 85, 22}));
    Add(TextLabel("Label10", "", {30, 528, 171, 12}, "程序版本：正在读取...", kWhite));

    Add(HiddenButton("Button6", "", {0, 0, 75, 25}, "Button6"));

    // The statistics page is loaded once and never seen: the pane lies outside the client area.
    Add(Browser("WebBrowser2", "", {928, 0, 17, 9}));
}

void MainForm::BuildPages() {
    Add(Page("ScrollBox1", kPageBounds, true));
    Control banner = Picture("Image6", "ScrollBox1", {64, 72, 640, 180}, "HOME_BANNER");
    banner.dragsWindow = true;
    Add(banner);
    Add(Picture("Image7", "ScrollBox1", {304, 288, 203, 43}, "HOME_START"));
    Add(Picture("Image8", "ScrollBox1", {304, 288, 203, 43}, "HOME_START_HOT", false));
    Add(ClickArea("Label3", "ScrollBox1", {304, 288, 203, 43}));

    const auto header = [this](const char* name, const char* page, const char* picture, bool visible) {
        Control c = Picture(name, page, kPageHeader, picture, visible);
        c.dragsWindow = true;
        Add(c);
    };

    Add(Page("ScrollBox2", kPageBounds, false));  // environment check
    header("Image22", "ScrollBox2", "HEAD_CHECK", true);
    BuildCheckPage();

    Add(Page("ScrollBox3", kPageBounds, false));  // personal-data backup step
    header("Image46", "ScrollBox3", "HEAD_BACKUP", true);
    BuildDataBackupPage();

    Add(Page("ScrollBox4", kPageBounds, false));  // catalogue and download
    header("Image62", "ScrollBox4", "HEAD_LIST", true);
    header("Image65", "ScrollBox4", "HEAD_DOWNLOAD", false);  // the download view's header
    Control list = Page("ScrollBox5", {8, 56, 767, 345}, true);
    list.parent = "ScrollBox4";
    list.dragsWindow = false;  // the list scrolls; it does not move the window
    Add(list);
    Control cover = Page("ScrollBox6", {0, 48, 777, 353}, false);
    cover.parent = "ScrollBox4";
    Add(cover);
    Control pane = Browser("WebBrowser1", "ScrollBox4", {64, 224, 657, 105});
    pane.visible = false;  // shown by the download view
    pane.noContextMenu = true;
    pane.noScrollBars = true;
    Add(pane);
    BuildCataloguePage();

    Add(Page("ScrollBox7", kPageBounds, false));  // install and restart countdown
    BuildInstallPage();

    Add(Page("ScrollBox8", kPageBounds, false));  // one-key backup and restore
    Control backupBackground = Picture("Image73", "ScrollBox8", {0, 0, 785, 401}, "BACKUP_BG");
    backupBackground.dragsWindow = true;
    Add(backupBackground);
    BuildOneKeyPage();
    BuildSystemBackupHalf();
}

void MainForm::BuildTray() {
    Control menu;
    menu.name = "PopupMenu1";
    menu.kind = ControlKind::PopupMenu;
    Add(menu);
    Add(MenuItem("N1", "PopupMenu1", "显示主界面"));
    Add(MenuItem("N7", "PopupMenu1", "访问官网"));
    Add(MenuItem("N8", "PopupMenu1", "-"));
    Add(MenuItem("N9", "PopupMenu1", "退出"));

    tray_.hint = kProductTitle;
    tray_.icon = kAppIcon;
}

}  // namespace qw::ui
