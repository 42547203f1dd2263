#include "platform/win32/ui_app_win.h"

// The platform headers come before windows.h, whose A/W macros would rename the
// interfaces' members.
// clang-format off
#include "platform/win32/win32_platform.h"
#include "platform/win32/stated_layout_win.h"
#include "platform/win32/main_window.h"
// clang-format on

#include <sstream>

#include "app/server_address.h"
#include "app/startup.h"
#include "build_config.h"
#include "platform/win32/message_filter_win.h"
#include "platform/win32/stand_in_mode_win.h"
#include "platform/win32/state_report.h"
#include "platform/win32/ui_instance_win.h"
#include "platform/win32/ui_test_channel_win.h"
#include "ui/context_menu_filter.h"
#include "ui/share_form.h"

namespace qw::win32 {

namespace {

// What the forms ask of the windowing system, done to the two windows.
class Win32Screen : public ui::Screen {
public:
    void Attach(MainWindow& main, FormWindow& share, FormWindow& confirm) {
        main_ = &main;
        share_ = &share;
        confirm_ = &confirm;
    }
    void Close(ui::Form& form) override { SendMessageW(Window(form).hwnd(), WM_CLOSE, 0, 0); }
    void Show(ui::Form& form) override {
        HWND h = Window(form).hwnd();
        if (&form == &share_->form() && !IsWindowVisible(h)) share_->CentreOn(main_->hwnd());
        ShowWindow(h, SW_SHOW);
        SetForegroundWindow(h);
    }
    void Hide(ui::Form& form) override {
        ShowWindow(Window(form).hwnd(), SW_HIDE);
        PostMessageW(Window(form).hwnd(), WM_NULL, 0, 0);  // a modal loop looks again
    }
    // The whole program goes to the tray: the share window hides with the main window and
    // comes back with it.
    void MinimizeToTray(ui::Form& form) override {
        HWND h = Window(form).hwnd();
        ShowOwnedPopups(h, FALSE);
        ShowWindow(h, SW_MINIMIZE);
        ShowWindow(h, SW_HIDE);
    }
    void RestoreFromTray(ui::Form& form) override {
        HWND h = Window(form).hwnd();
        ShowWindow(h, SW_RESTORE);
        ShowWindow(h, SW_SHOW);
        ShowOwnedPopups(h, TRUE);
        SetForegroundWindow(h);
    }
    void ShowApplication(ui::Form& form) override {
        HWND h = Window(form).hwnd();
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        ShowWindow(h, SW_SHOW);
        ShowOwnedPopups(h, TRUE);
    }
    void ForegroundApplication() override { SetForegroundWindow(main_->hwnd()); }
    void Navigate(ui::Form& form, const std::string& browser, const std::string& url) override {
        Window(form).Navigate(browser, url);
    }
    // A long handler paints as it goes; the test report follows it too.
    void Refresh(ui::Form& form) override {
        Window(form).Sync();
        if (HWND h = Window(form).hwnd()) UpdateWindow(h);
        if (afterShow_) afterShow_();
    }
    // The dialog runs its own message loop with the main window disabled, until it hides.
    void ShowModal(ui::Form& form) override {
        FormWindow& dialog = Window(form);
        HWND owner = main_->hwnd();
        dialog.Sync();
        dialog.CentreOn(owner);
        EnableWindow(owner, FALSE);
        ShowWindow(dialog.hwnd(), SW_SHOW);
        SetForegroundWindow(dialog.hwnd());
        if (afterShow_) afterShow_();
        MSG msg;
        while (IsWindowVisible(dialog.hwnd())) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // the main loop ends the program
                break;
            }
            if (got < 0) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        ShowWindow(dialog.hwnd(), SW_HIDE);
        EnableWindow(owner, TRUE);
        SetForegroundWindow(owner);
    }
    // Runs after a dialog has been shown and after each refresh (the test report follows them).
    void SetAfterShow(std::function<void()> afterShow) { afterShow_ = std::move(afterShow); }

private:
    FormWindow& Window(ui::Form& form) {
        if (&form == &main_->form()) return *main_;
        if (&form == &confirm_->form()) return *confirm_;
        return *share_;
    }
    MainWindow* main_ = nullptr;
    FormWindow* share_ = nullptr;
    FormWindow* confirm_ = nullptr;
    std::function<void()> afterShow_;
};

void ReportWindow(std::ostringstream& out, const char* name, HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    out << "window " << name << " visible=" << (IsWindowVisible(h) ? 1 : 0) << " iconic=" << (IsIconic(h) ? 1 : 0)
        << " foreground=" << (GetForegroundWindow() == h ? 1 : 0) << " at=" << r.left << "," << r.top << "\n";
}

void ReportControls(std::ostringstream& out, const ui::Form& form) {
    for (const ui::Control& c : form.controls()) {
        const ui::Rect& b = c.bounds;
        out << "control " << form.name() << "." << c.name << " visible=" << (c.visible ? 1 : 0)
            << " enabled=" << (c.enabled ? 1 : 0) << " at=" << b.left << "," << b.top << "," << b.width << ","
            << b.height << " picture=" << c.picture << " caption=" << c.caption << "\n";
    }
}

// The state of the windows for the end-to-end tests, one fact a line.
std::string UiReport(MainWindow& main, FormWindow& share, FormWindow& confirm, const ui::MainForm& form,
                     const RunState& state, const TestChannel& channel) {
    std::ostringstream out;
    ReportWindow(out, "TForm1", main.hwnd());
    ReportWindow(out, "TForm3", share.hwnd());
    ReportWindow(out, "TForm4", confirm.hwnd());
    const ui::TrayIcon& tray = form.tray();
    out << "tray added=" << (main.trayAdded() ? 1 : 0) << " icon=" << tray.icon << " cycling=" << (tray.cycling ? 1 : 0)
        << " interval=" << tray.cycleInterval << " frames=" << tray.pictureList.size() << "\n";
    out << "flags QuitRequested=" << int{state.QuitRequested} << " SkipExitPrompt=" << int{state.SkipExitPrompt}
        << " DownloadInProgress=" << int{state.DownloadInProgress} << " StageFailed=" << int{form.StageFailed} << "\n";
    out << "restarts " << channel.restarts() << "\n";
    out << "restore-image " << state.RestoreImagePath << "\n";
    ReportControls(out, form);
    ReportControls(out, share.form());
    ReportControls(out, confirm.form());
    return out.str();
}

// "click TForm1.Label4", "forward TForm1.ScrollBox7", "end-session".
void RunTestCommand(const std::string& line, MainWindow& main, FormWindow& share, FormWindow& confirm,
                    ui::MainForm& form) {
    std::istringstream words(line);
    std::string verb, target;
    words >> verb >> target;
    // What the system sends at a log-off: the question first, the end only when allowed.
    if (verb == "end-session") {
        if (SendMessageW(main.hwnd(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF))
            SendMessageW(main.hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        return;
    }
    const auto dot = target.find('.');
    if (dot == std::string::npos) return;
    const std::string formName = target.substr(0, dot);
    FormWindow& window = formName == share.form().name() ? share : formName == confirm.form().name() ? confirm : main;
    const std::string control = target.substr(dot + 1);
    if (verb == "click") window.Dispatch([&] { window.form().Click(control); });
    if (verb == "forward" && &window == &main) main.Dispatch([&] { form.Forward(control); });
}

}  // namespace

// How long a closed program waits for the check page's worker before ending without it.
constexpr uint32_t kClosingWorkerWaitMs = 1000;

int RunProgram(HINSTANCE instance, int showCommand) {
    const OleSession ole;  // the browser panes are OLE controls
    InstanceGuard guard(instance);
    if (guard.secondCopy()) guard.AskFirstCopy();

    Win32Platform win;
    Platform& system = win.platform();
    const bool testSwitches = TestSwitchesAllowed(system.resources.CarriesStandIns());
    const auto channel = testSwitches ? TestChannel::FromEnvironment(system.env, system.processes) : nullptr;
    // A Wine test prefix's volumes cannot be mapped without the answers Wine does not give.
    const auto stated = testSwitches && system.env.Get(kStatedLayoutVariable)
                            ? std::make_unique<StatedLayout>(system.volumes)
                            : nullptr;
    const auto statedRegistry = stated ? std::make_unique<StatedRegistry>(system.registry, *stated) : nullptr;
    Platform platform{system.env,       statedRegistry ? *statedRegistry : system.registry,
                      system.system,    system.drives,
                      system.files,     system.program,
                      system.shell,     stated ? *stated : system.volumes,
                      system.fileOps,   channel ? channel->processes() : system.processes,
                      system.resources, system.dialogs,
                      system.codec,     system.libraries,
                      system.folders,   system.clock,
                      system.http,      system.power,
                      system.images};

    RunState state;
    const ServerChoice server = ChooseServerBase(platform, build::kServerBase);
    const CatalogueTrustChoice trust = ChooseCatalogueTrust(platform, server, build::kCatalogueKey);
    state.CatalogueKey = trust.key;
    state.CatalogueUnsigned = trust.unsignedAllowed ? 1 : 0;
    const StartupResult started = RunStartup(platform, state, server.base);
    if (const auto stateFile = testSwitches ? platform.env.Get(kStateFileVariable) : std::nullopt)
        (void)WriteStateReport(*stateFile, FormatStateReport(state, started));

    Skin skin(instance);
    Win32Screen screen;
    ui::ShareForm share(state, screen);
    ui::ConfirmForm confirm(platform, state, screen);
    ui::MainForm main(ui::MainFormContext{platform, state, screen, share, confirm, StandInTestModeAllowed()});
    main.SetCaption("Label10", started.versionLabel);

    MainWindow mainWindow(instance, main, skin);
    FormWindow shareWindow(instance, share, skin);
    FormWindow confirmWindow(instance, confirm, skin);
    if (!mainWindow.Create() || !shareWindow.Create(0, mainWindow.hwnd()) ||
        !confirmWindow.Create(0, mainWindow.hwnd()))
        return 1;
    screen.Attach(mainWindow, shareWindow, confirmWindow);
    // The panes' right-button filter sees every message taken, in the nested loops too; the
    // panes are looked at only for right-button messages.
    const MessageFilter filter([&](const MSG& msg) {
        return ui::DropsContextClick(msg.message, true) && (mainWindow.InsidePaneWithoutContextMenu(msg.hwnd) ||
                                                            shareWindow.InsidePaneWithoutContextMenu(msg.hwnd));
    });
    guard.SetMainWindow(mainWindow.hwnd());
    win.shell().SetOwnerWindow(mainWindow.hwnd());
    win.dialogs().SetOwnerWindow(mainWindow.hwnd());

    const auto afterEvent = [&] {
        mainWindow.Sync();
        mainWindow.SyncTray();
        shareWindow.Sync();
        confirmWindow.Sync();
        if (channel) channel->Report(UiReport(mainWindow, shareWindow, confirmWindow, main, state, *channel));
    };
    mainWindow.SetAfterEvent(afterEvent);
    shareWindow.SetAfterEvent(afterEvent);
    confirmWindow.SetAfterEvent(afterEvent);
    screen.SetAfterShow(afterEvent);

    // A second copy never shows its main window; it ends when the first copy answers.
    if (!guard.secondCopy()) {
        ShowWindow(mainWindow.hwnd(), showCommand);
        UpdateWindow(mainWindow.hwnd());
        SetForegroundWindow(mainWindow.hwnd());
    }
    // The statistics page, loaded once in its pane outside the visible area and never read.
    if (!started.statsUrl.empty()) mainWindow.Navigate("WebBrowser2", started.statsUrl);
    if (channel)
        channel->Watch(
            [&](const std::string& line) { RunTestCommand(line, mainWindow, shareWindow, confirmWindow, main); });
    afterEvent();

    const int code = RunMessageLoop();
    // A catalogue fetch stuck in the network (a server that answers slowly or never) must
    // not keep a closed program alive: it gets a moment to end, then the process ends
    // without it, its tray icon and single-instance lock given back first.
    if (main.StopCatalogueWorker(kClosingWorkerWaitMs)) {
        mainWindow.RemoveTray();
        guard.Release();
        ExitProcess(static_cast<UINT>(code));
    }
    return code;
}

}  // namespace qw::win32
