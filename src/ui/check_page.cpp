// The environment check page ScrollBox2: three checks with status lines, bars and marks,
// five facts about the computer, and the worker that loads the catalogue for check 3.
#include <algorithm>
#include <chrono>

#include "app/sys_fun.h"
#include "catalogue/catalogue_signature.h"
#include "inspect/registry_path.h"
#include "inspect/windows_version.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

constexpr const char* kChecking = "正在检测，请稍候...";
constexpr const char* kPassed = "检测通过！";
constexpr const char* kOnePartition = "错误:当前只有一个分区,请重新分区后再运行！";
constexpr const char* kServerFailed = "服务器连接失败！";
constexpr int kBarWidth = 209;
constexpr Colour kLinkBlue = Rgb(67, 151, 250);  // 16422723

// at() gives a read-only view, so the rectangle is copied, changed and set back whole.
void SetWidth(Form& form, const std::string& name, int width) {
    Rect r = form.at(name).bounds;
    r.width = width;
    form.SetBounds(name, r);
}

}  // namespace

// Locale identifiers: 2052 Chinese (PRC) gives 1, 1028 Chinese (Taiwan) 2, any other 0.
int GetLanguageKind(SystemInfo& system) {
    uint32_t locale = system.ThreadLocale();
    // Zero is treated as 1033, which matches neither Chinese identifier and so ends as 0.
    if (locale == 0) locale = 1033;
    if (locale == 2052) return 1;
    if (locale == 1028) return 2;
    return 0;
}

// Counts drive letters from C on, so A and B are left out, and so is a partition that has no
// letter.
int CountFixedDrives(Drives& drives) {
    int count = 0;
    for (char letter = 'C'; letter <= 'Z'; ++letter)
        if (drives.DriveType(letter) == kDriveFixed) ++count;
    return count;
}

void MainForm::BuildCheckPage() {
    const std::string page = "ScrollBox2";
    Add(Picture("Image23", page, {8, 62, 769, 5}, "CHECK_LINE"));
    Add(Picture("Image24", page, {16, 80, 159, 17}, "CHECK_HEAD_ITEMS"));
    Add(Picture("Image25", page, {16, 112, 159, 17}, "CHECK_HEAD_STEPS"));
    Add(Picture("Image29", page, {544, 112, 159, 17}, "CHECK_HEAD_FACTS"));
    Add(Picture("Image43", page, {472, 64, 4, 259}, "CHECK_DIVIDER"));
    // One row per check, in field order. The first check has no failure mark: Button1Click marks
    // it passed without a condition. Everything else in a row is placed from top; 144 puts the bar
    // at 152 and the status line at 172.
    const struct {
        const char* picture;
        const char* pictureName;
        const char* status;
        int top;
        int statusWidth;
        const char* barBack;
        const char* barFill;
        const char* neutral;
        const char* passed;
        const char* failed;
    } checks[] = {
        {"Image26", "CHECK_SYSTEM", "Label16", 144, 123, "Image30", "Image31", "Image36", "Image37", nullptr},
        {"Image27", "CHECK_PARTITIONS", "Label17", 208, 331, "Image33", "Image32", "Image39", "Image38", "Image92"},
        // Check 3's line is as wide as check 2's: its signature refusals are as long.
        {"Image28", "CHECK_SERVER", "Label18", 272, 331, "Image35", "Image34", "Image41", "Image40", "Image52"},
    };
    for (const auto& c : checks) {
        Add(Picture(c.picture, page, {16, c.top, 159, 42}, c.pictureName));
        Add(Picture(c.barBack, page, {184, c.top + 8, kBarWidth, 11}, "CHECK_BAR"));
        Control fill = Picture(c.barFill, page, {184, c.top + 8, 1, 11}, "CHECK_BAR_FILL");
        fill.stretch = true;  // the fill is one column wide
        Add(fill);
        Add(Picture(c.neutral, page, {408, c.top, 21, 21}, "CHECK_MARK"));
        Add(Picture(c.passed, page, {408, c.top, 21, 21}, "CHECK_MARK_OK", false));
        if (c.failed) Add(Picture(c.failed, page, {408, c.top, 21, 21}, "CHECK_MARK_FAIL", false));
        Control status = TextLabel(c.status, page, {62, c.top + 28, c.statusWidth, 12}, kChecking);
        status.visible = false;
        Add(status);
    }
    // A line of its own under check 3 when the catalogue is taken unsigned by setting.
    Control unsignedLine = TextLabel("Label105", page, {62, 316, 331, 12}, kUnsignedCatalogueLine, kRed);
    unsignedLine.visible = false;
    Add(unsignedLine);
    const char* captions[] = {"系统版本：", "系统语言：", "安装盘符：", "文件格式：", "下载路径："};
    const char* values[] = {"Label39", "Label51", "Label56", "Label58", "Label30"};
    for (int i = 0; i < 5; ++i) {
        // The rows fall at 148, 180, 212, 244 and 276, and their captions are named Label11 to
        // Label15.
        const int top = 148 + 32 * i;
        Add(TextLabel("Label" + std::to_string(11 + i), page, {548, top, 60, 12}, captions[i]));
        Control value = TextLabel(values[i], page, {610, top, 164, 12}, "正在读取...");
        // The last value is the download folder, styled as a link because Label30Click opens it.
        if (i == 4) {
            value.textColour = kLinkBlue;
            value.font.underline = true;
            value.cursor = Cursor::Hand;
        }
        Add(value);
    }
    Add(Picture("Image42", page, {288, 336, 203, 43}, "CHECK_NEXT_WAIT"));
    Add(Picture("Image44", page, {286, 336, 203, 43}, "CHECK_NEXT", false));
    Add(Picture("Image45", page, {286, 336, 203, 43}, "CHECK_NEXT_HOT", false));
    Add(ClickArea("Label19", page, {286, 336, 203, 43}, false));
    Add(Picture("Image94", page, {286, 336, 203, 43}, "CHECK_RETRY", false));
    Add(Picture("Image93", page, {286, 336, 203, 43}, "CHECK_RETRY_HOT", false));
    Add(ClickArea("Label71", page, {286, 336, 203, 43}, false));
    Add(HiddenButton("Button1", page, {0, 0, 75, 25}, "Button1"));
    // Off until the worker is started; from then on it asks every 100 ms whether the worker is
    // done.
    Add(Timer("Timer1", 100, false));

    AddHoverPair("Label19", "Image45");
    AddHoverPair("Label71", "Image93");
    OnClick("Button1", [this] { Button1Click(); });
    OnClick("Label19", [this] { Label19Click(); });
    OnClick("Label71", [this] { Label71Click(); });
    OnClick("Label30", [this] { Label30Click(); });
    OnTimer("Timer1", [this] { Timer1Timer(); });
}

// Runs the page from the start and can be run again: it first clears the texts, bars and marks of
// an earlier pass. Checks 1 and 2 are settled here; check 3 is only started, and Timer1Timer
// finishes it when the worker is done.
void MainForm::Button1Click() {
    Platform& p = ctx_.platform;
    for (const char* status : {"Label16", "Label17", "Label18"}) {
        SetTextColour(status, kBlack);
        SetCaption(status, kChecking);
    }
    for (const char* fill : {"Image31", "Image32", "Image34"}) SetWidth(*this, fill, 0);
    for (const char* mark : {"Image52", "Image37", "Image38", "Image40", "Image92"}) Hide(mark);
    Show("Image42");
    for (const char* button : {"Image44", "Label19", "Image94", "Image93", "Label71", "Label105"}) Hide(button);
    Show("Label16");

    // Check 1: the system.
    SetWidth(*this, "Image31", kBarWidth);
    SetCaption("Label16", kPassed);
    Show("Image37");
    Show("Label17");
    // A partial width while the facts are gathered; the bar is filled once they are shown.
    SetWidth(*this, "Image32", 121);

    // The facts.
    RegistryReader registry(p.registry, p.system);
    SetCaption("Label39", GetWindowsEditionName(p.system, registry) + "  " +
                              (GetBitnessText(p.system) == "X64" ? "64位" : "32位"));
    const int language = GetLanguageKind(p.system);
    SetCaption("Label51", language == 1 ? "中文简体" : language == 2 ? "中文繁体" : "外文");
    const std::string systemDrive = p.env.Get("SystemDrive").value_or("");
    SetCaption("Label56", systemDrive);
    std::string fileSystem;
    // The volume is asked only for a generation below 6 and a known system drive; the empty test
    // also protects systemDrive[0]. In the other cases, or if the volume gives no answer, the line
    // reads NTFS.
    if (GetWindowsGeneration(p.system) < 6 && !systemDrive.empty())
        if (const auto volume = p.drives.Volume(systemDrive[0])) fileSystem = volume->fileSystem;
    SetCaption("Label58", fileSystem.empty() ? "NTFS" : fileSystem);
    SetCaption("Label30", ctx_.state.WorkDir);

    SetWidth(*this, "Image32", kBarWidth);

    // Check 2: more than one fixed drive.
    if (CountFixedDrives(p.drives) > 1) {
        SetTextColour("Label17", kBlack);
        SetCaption("Label17", kPassed);
        Show("Image38");
        Show("Label18");
        StartCatalogueWorker();
        SetWidth(*this, "Image34", 169);
        // Enabled after the worker's start has cleared the done flag; the other way round, a tick
        // could take an earlier run's flag for this one's.
        SetEnabled("Timer1", true);
    } else {
        // With fewer than two fixed drives the catalogue is not fetched at all, and the page waits
        // for a retry.
        SetTextColour("Label17", kRed);
        SetCaption("Label17", kOnePartition);
        Show("Image92");
        ShowRetryButton();
    }
}

// Puts the retry controls where the next button is. The hover picture Image93 is moved along but
// not shown, since hovering brings it up.
void MainForm::ShowRetryButton() {
    const Rect& next = at("Label19").bounds;
    for (const char* name : {"Label71", "Image93", "Image94"}) {
        Rect r = at(name).bounds;
        r.left = next.left;
        r.top = next.top;
        SetBounds(name, r);
    }
    Show("Image94");
    Show("Label71");
}

// Starts the thread for check 3. What involves controls is done here on the window's thread; the
// worker just fetches, leaves its result in fetched_ and raises flags, and Timer1Timer picks it
// up.
void MainForm::StartCatalogueWorker() {
    // A worker still loading (the page restarted from the home page meanwhile) is waited
    // for by Timer1 rather than doubled.
    if (workerRunning_.load(std::memory_order_acquire)) return;
    // A finished thread still has to be joined: assigning to a joinable std::thread ends the
    // program.
    if (worker_.joinable()) worker_.join();
    // Both flags are cleared before the new thread exists, so this reset cannot wipe out something
    // the thread has set.
    catalogueWorkerDone_.store(false, std::memory_order_release);
    stopWorker_.store(false, std::memory_order_release);
    const bool fetch = BeginCatalogueLoad();
    fetchPending_ = fetch;
    workerRunning_.store(true, std::memory_order_release);
    Http& http = ctx_.platform.http;
    // The address and the trust settings go to the worker as its own copies, so it does not read
    // ctx_.state while the window's thread may change it. http and clock go by reference and must
    // outlive the thread.
    const std::string softUrl = ctx_.state.SoftUrl;
    const bool alreadyLoaded = !fetch;
    Clock& clock = ctx_.platform.clock;
    CatalogueTrust trust = CatalogueTrustNow();
    worker_ = std::thread([this, &http, &clock, softUrl, fetch, alreadyLoaded, trust = std::move(trust)] {
        http.ThreadStarted();
        // When the list is already filled there is nothing to fetch, and the check passes without
        // asking the server.
        bool reachable = alreadyLoaded;
        if (fetch) {
            // Whatever goes wrong in the load (a server's bytes, memory running out) ends it
            // as a failed check, never the program.
            try {
                CatalogueFetch result = FetchCatalogue(http, clock, softUrl, trust, stopWorker_);
                // An answer without a single entry counts as unreachable too.
                reachable = !result.failed && !result.entries.empty();
                fetched_ = std::move(result);
            } catch (...) {
                fetched_ = CatalogueFetch{};
                reachable = false;
            }
        }
        http.ThreadEnding();
        serverReachable_.store(reachable, std::memory_order_release);
        // Set after fetched_ and serverReachable_: the release order means that a thread which
        // reads this flag as true with acquire also sees both of them complete.
        catalogueWorkerDone_.store(true, std::memory_order_release);
        {
            // Changing the flag under the mutex closes the gap in StopCatalogueWorker between its
            // test of the flag and its wait, where the notification could otherwise be missed.
            std::lock_guard<std::mutex> lock(workerMutex_);
            workerRunning_.store(false, std::memory_order_release);
        }
        workerEnded_.notify_all();
    });
}

// Waits without a time limit and does not ask the worker to stop; the destructor sets stopWorker_
// first for that reason.
void MainForm::WaitForCatalogueWorker() {
    if (worker_.joinable()) worker_.join();
}

// Asks the worker to stop and waits up to waitMs for it. Mind the result: true means it is still
// running when the time is up, false that it has ended or was not running.
bool MainForm::StopCatalogueWorker(uint32_t waitMs) {
    stopWorker_.store(true, std::memory_order_release);
    Clock& clock = ctx_.platform.clock;
    const uint32_t started = clock.TickCount();
    std::unique_lock<std::mutex> lock(workerMutex_);
    while (workerRunning_.load(std::memory_order_acquire)) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        const uint32_t spent = clock.TickCount() - started;
        if (spent >= waitMs) return true;
        // Waits in slices of at most 50 ms, then looks at flag and clock again, so an early
        // wake-up does no harm. The test above keeps waitMs - spent above zero.
        workerEnded_.wait_for(lock, std::chrono::milliseconds(std::min<uint32_t>(waitMs - spent, 50)));
    }
    return false;
}

// The worker uses this object's members, and destroying a joinable std::thread ends the program,
// so it is stopped and joined before the members go.
MainForm::~MainForm() {
    stopWorker_.store(true, std::memory_order_release);
    WaitForCatalogueWorker();
}

void MainForm::Timer1Timer() {
    if (!CatalogueWorkerDone()) return;
    SetEnabled("Timer1", false);
    // Makes sure a result is turned into rows once; it is false when the list was already filled
    // and nothing was fetched.
    if (fetchPending_) {
        fetchPending_ = false;
        FinishCatalogueLoad(fetched_);
        // Drops the fetched entries and picture bytes, which the rows no longer need.
        fetched_ = CatalogueFetch{};
    }
    SetWidth(*this, "Image34", kBarWidth);
    if (ServerReachable()) {
        SetTextColour("Label18", kBlack);
        SetCaption("Label18", kPassed);
        for (const char* name : {"Image40", "Image44", "Label19"}) Show(name);
        if (ctx_.state.CatalogueUnsigned) Show("Label105");
        return;
    }
    Hide("Image42");
    SetTextColour("Label18", kRed);
    // FinishCatalogueLoad has just stored the verdict, so a refused catalogue is named as such and
    // not reported as a connection failure.
    const char* refusal = CatalogueRefusalText(catalogueVerdict_);
    SetCaption("Label18", refusal ? refusal : kServerFailed);
    Show("Image52");
    ShowRetryButton();
}

void MainForm::Label19Click() {
    Forward("ScrollBox3");
    // Fills in the status lines of the page just entered, which show a placeholder until then.
    FormActivate();
}

// A retry goes through the hidden button, so all three checks run again, not just the failed one.
void MainForm::Label71Click() { Click("Button1"); }

void MainForm::Label30Click() {
    // Opens the path shown on the page, as Button1Click last wrote it; before that the label holds
    // a placeholder, which the folder test is there to turn down.
    const std::string& folder = at("Label30").caption;
    if (ctx_.platform.files.FolderExists(folder)) OpenBackupFolder(folder);
}

}  // namespace qw::ui
