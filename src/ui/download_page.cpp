// The download view of the catalogue page: the chosen image fetched into SystemDir by the
// download engine, polled once a second, then the hand-over to the install page.
#include <cmath>
#include <memory>

#include "backup/backup_helpers.h"
#include "catalogue/download_texts.h"
#include "catalogue/engine_files.h"
#include "catalogue/sevenzip_reader.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr const char* kPage = "ScrollBox4";
constexpr Colour kValueBlue = Rgb(67, 151, 250);  // 16422723
constexpr const char* kDownloadDone = "提示:系统下载完成！";
constexpr const char* kDownloadFailed = "错误:系统下载出错！";
constexpr const char* kReading = "正在读取";
constexpr int kCaptionWidth = 72;   // "正在下载："
constexpr int kEndLineWidth = 172;  // up to "保存路径："
constexpr const char* kImageDamaged = "错误：下载的系统镜像校验失败，文件已删除，请重新下载！";
constexpr const char* kImageUnreadable = "错误：系统镜像无法读取，请检查后重试！";

std::string UndeletableText(const std::string& path) {
    return "错误：文件" + path + "无法删除（可能正被其他程序使用），请关闭使用它的程序或手动删除后重试！";
}
std::string DamagedUndeletableText(const std::string& path) {
    return "错误：下载的系统镜像校验失败，但文件" + path + "无法删除，请手动删除后重新下载！";
}

const char* const kViewLabels[] = {"Label33", "Label34", "Label35", "Label36", "Label37", "Label38",
                                   "Label32", "Label40", "Label41", "Label42", "Label43", "Label44"};

Font ViewFont(bool bold) {
    Font f;
    f.height = 15;
    f.bold = bold;
    return f;
}

}  // namespace

std::string OverwriteQuestion(const std::string& path) {
    return "文件" + path + "已存在！\n\r\n\r是否覆盖文件，选择“是”将重新下载，反之则使用当前文件！";
}

void MainForm::BuildDownloadView() {
    const struct {
        const char* name;
        int left;
        int top;
        int width;
        const char* caption;
        bool value;
    } labels[] = {
        {"Label33", 64, 112, kCaptionWidth, "正在下载：", false},  {"Label32", 136, 112, 100, kReading, true},
        {"Label34", 240, 112, 72, "保存路径：", false}, {"Label40", 312, 112, 409, kReading, true},
        {"Label35", 64, 160, 72, "文件大小：", false},  {"Label41", 136, 160, 100, kReading, true},
        {"Label36", 240, 160, 72, "下载速度：", false}, {"Label42", 312, 160, 108, kReading, true},
        {"Label37", 424, 160, 56, "已接收：", false},   {"Label43", 480, 160, 116, kReading, true},
        {"Label38", 600, 160, 56, "已完成：", false},   {"Label44", 656, 160, 72, kReading, true},
    };
    for (const auto& l : labels) {
        Control c = TextLabel(l.name, kPage, {l.left, l.top, l.width, 15}, l.caption, l.value ? kValueBlue : kBlack);
        c.font = ViewFont(l.value);
        c.endEllipsis = l.value;  // the file name and the path may be longer than their place
        c.visible = false;
        Add(std::move(c));
    }
    Control& path = mutable_at("Label40");
    path.font.underline = true;
    path.cursor = Cursor::Hand;
    Add(ProgressBar("ProgressBar2", kPage, {64, 192, 657, 17}));
    Add(HiddenButton("Button4", kPage, {0, 0, 75, 25}, "Button4"));
    OnClick("Button4", [this] { Button4Click(); });
    OnClick("Label40", [this] { Label40Click(); });
}

void MainForm::ShowDownloadView() {
    for (const char* name : {"Label4", "Label5", "ScrollBox5"}) Hide(name);
    SetCaption("Label40", ctx_.state.SystemDir + "\\" + ImageFileName);
    SetBounds("Label33", Rect{64, 112, kCaptionWidth, 15});
    SetCaption("Label33", "正在下载：");
    for (const char* name : kViewLabels) Show(name);
    Show("ProgressBar2");
    Show("Image65");
}

void MainForm::RestoreCataloguePage() {
    Hide("WebBrowser1");
    for (const char* name : kViewLabels) Hide(name);
    for (const char* name : {"ScrollBox5", "Label4", "Label5"}) Show(name);
}

void MainForm::DownloadSelectedImage() {
    Platform& p = ctx_.platform;
    const auto folder = EngineFolder(p);
    if (!folder || (!p.files.FolderExists(*folder) && !PrepareEngineFiles(p, *folder))) {
        p.dialogs.ShowMessage(kQuestionCaption, kEngineLoadFailedText, MessageIcon::Information);
        return;
    }
    ShowDownloadView();
    screen().Navigate(*this, "WebBrowser1", ctx_.state.SoftUrl111 + "ad");
    Show("WebBrowser1");
    SelectedImageFile = ImageFileName;

    // The user's screen saver is put back as it was, not switched on regardless.
    const bool screenSaver = p.power.ScreenSaverActive();
    p.power.SetScreenSaverActive(false);
    p.power.SetExecutionState(kEsContinuous | kEsSystemRequired | kEsDisplayRequired);

    const std::string path = ctx_.state.SystemDir + "\\" + ImageFileName;
    std::string imageError;
    if (p.files.FileExists(path)) {
        if (p.dialogs.AskYesNo(kQuestionCaption, OverwriteQuestion(path), MessageIcon::Question) == DialogAnswer::Yes) {
            // A file that stays would be taken for the new download (or the engine would
            // write beside it): nothing is downloaded over it.
            if (p.fileOps.DeleteFile(path) || !p.files.FileExists(path))
                Click("Button4");
            else
                imageError = UndeletableText(path);
        }
    } else {
        Click("Button4");
    }

    // The catalogue's checksum, when it gives one, decides whether the image is installed.
    // Once the person asked to quit, nothing more happens: no check, no hand-over, no staging.
    if (imageError.empty() && ctx_.state.QuitRequested != 1 && !ChosenImageSha256.empty() && p.files.FileExists(path)) {
        const auto hash = FileSha256Hex(p.fileOps, path, [&p] { p.processes.PumpMessages(); });
        if (!hash) {
            imageError = kImageUnreadable;
        } else if (*hash != ChosenImageSha256) {
            const bool deleted = p.fileOps.DeleteFile(path) || !p.files.FileExists(path);
            imageError = deleted ? kImageDamaged : DamagedUndeletableText(path);
        }
    }

    if (screenSaver) p.power.SetScreenSaverActive(true);
    p.power.SetExecutionState(kEsContinuous);
    RestoreCataloguePage();

    if (ctx_.state.QuitRequested == 1) return;
    if (!imageError.empty()) {
        p.dialogs.ShowMessage(kQuestionCaption, imageError, MessageIcon::Error);
        return;
    }
    Forward("ScrollBox7");
    Click("Button5");
}

void MainForm::Button4Click() {
    SetEnabled("Label4", false);
    SetEnabled("Label5", false);
    ctx_.state.DownloadInProgress = 1;
    RunDownload(ChosenDownloadUrl, ctx_.state.SystemDir, ImageFileName);
}

bool MainForm::RunDownload(const std::string& url, const std::string& folder, const std::string& fileName) {
    Platform& p = ctx_.platform;
    const auto endFailed = [this] {
        SetEnabled("Label4", true);
        SetEnabled("Label5", true);
        ctx_.state.DownloadInProgress = 0;
        return false;
    };
    // An engine that cannot be bound or started is said so, as when its files cannot be made.
    const auto engineFailed = [&] {
        p.dialogs.ShowMessage(kQuestionCaption, kEngineLoadFailedText, MessageIcon::Information);
        return endFailed();
    };
    const auto engineFolder = EngineFolder(p);
    if (!engineFolder) return engineFailed();
    if (!engine_.bound && !BindVerifiedEngine(p, engine_, *engineFolder)) return engineFailed();
    if (engine_.init()() == 0) return engineFailed();

    auto param = std::make_unique<DownloadTaskParam>();
    // A name or address too long for the record is never handed to the engine; the task
    // then fails like any other.
    const bool filled = FillTaskParam(*param, url, fileName, folder);
    uint32_t task = 0;
    if (filled) task = engine_.createTask()(param.get());
    // 0 is the engine's "no task": it is never started nor asked about, and the download fails.
    const bool created = filled && task != 0;
    if (created) engine_.startTask()(task);

    auto info = std::make_unique<DownloadTaskInfo>();
    const auto query = [&] {
        InitTaskInfo(*info);
        p.processes.PumpMessages();
        if (created)
            engine_.queryTaskInfoEx()(task, info.get());
        else
            info->status = 1;
    };
    for (;;) {
        Delay(p, 1000);
        query();
        const double percent = static_cast<double>(info->fraction) * 100.0;
        Show("ProgressBar2");
        SetPosition("ProgressBar2", static_cast<int>(std::lround(percent)));
        const std::string speed = SpeedText(info->speed);
        // A size the rule has no text for empties the label: the last size shown would be wrong.
        SetCaption("Label41", SizeText(info->totalSize).value_or(""));
        SetCaption("Label43", SizeText(info->received).value_or(""));
        for (const char* name : {"Label33", "Label35", "Label36", "Label37", "Label38"}) Show(name);
        SetCaption("Label32", ImageFileName);
        SetCaption("Label42", speed);
        SetCaption("Label44", PercentText(info->fraction));
        screen().Refresh(*this);
        if (info->status == 1 || info->status == 4 || ctx_.state.QuitRequested == 1) break;
    }
    query();
    const bool done = info->status == 4;
    Hide("Label32");
    // The closing line takes the file name's place too: in the caption's own width it is cut.
    SetBounds("Label33", Rect{64, 112, kEndLineWidth, 15});
    SetCaption("Label33", done ? kDownloadDone : kDownloadFailed);
    if (ctx_.state.QuitRequested != 1) {
        SetEnabled("Label4", true);
        SetEnabled("Label5", true);
        ctx_.state.DownloadInProgress = 0;
    }
    engine_.unInit()();
    return done;
}

void MainForm::Label40Click() {
    if (ctx_.platform.files.FolderExists(ctx_.state.SystemDir)) OpenBackupFolder(ctx_.state.SystemDir);
}

}  // namespace qw::ui
