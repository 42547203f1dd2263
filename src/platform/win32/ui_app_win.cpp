#include "platform/win32/ui_app_win.h"

// The platform headers come before windows.h, whose A/W macros would rename the
// interfaces' members.
// clang-format off
#include "platform/win32/win32_platform.h"
#include "platform/win32/main_window.h"
// clang-format on

#include <sstream>

#include "app/startup.h"
#include "build_config.h"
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
    void Attach(MainWindow& main, FormWindow& share) {
        main_ = &main;
        share_ = &share;
    }
    void Close(ui::Form& form) override { SendMessageW(Window(form).hwnd(), WM_CLOSE, 0, 0); }
    void Show(ui::Form& form) override {
        HWND h = Window(form).hwnd();
        if (&form == &share_->form() && !IsWindowVisible(h)) share_->CentreOn(main_->hwnd());
        ShowWindow(h, SW_SHOW);
        SetForegroundWindow(h);
    }
    void Hide(ui::Form& form) override { ShowWindow(Window(form).hwnd(), SW_HIDE); }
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
    void Refresh(ui::Form& form) override {
        Window(form).Sync();
        if (HWND h = Window(form).hwnd()) UpdateWindow(h);
    }

private:
    FormWindow& Window(ui::Form& form) {
        if (&form == &main_->form()) return *main_;
        return *share_;
    }
    MainWindow* main_ = nullptr;
    FormWindow* share_ = nullptr;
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
std::string UiReport(MainWindow& main, FormWindow& share, const ui::MainForm& form, const RunState& state,
                     const TestChannel& channel) {
    std::ostringstream out;
    ReportWindow(out, "TForm1", main.hwnd());
    ReportWindow(out, "TForm3", share.hwnd());
    const ui::TrayIcon& tray = form.tray();
    out << "tray added=" << (main.trayAdded() ? 1 : 0) << " icon=" << tray.icon << " cycling=" << (tray.cycling ? 1 : 0)
        << " interval=" << tray.cycleInterval << " frames=" << tray.pictureList.size() << "\n";
    out << "flags QuitRequested=" << int{state.QuitRequested} << " SkipExitPrompt=" << int{state.SkipExitPrompt}
        << " DownloadInProgress=" << int{state.DownloadInProgress} << " StageFailed=" << int{form.StageFailed} << "\n";
    out << "restarts " << channel.restarts() << "\n";
    ReportControls(out, form);
    ReportControls(out, share.form());
    return out.str();
}

// "click TForm1.Label4", "forward TForm1.ScrollBox7".
void RunTestCommand(const std::string& line, MainWindow& main, FormWindow& share, ui::MainForm& form) {
    std::istringstream words(line);
    std::string verb, target;
    words >> verb >> target;
    const auto dot = target.find('.');
    if (dot == std::string::npos) return;
    FormWindow& window = target.substr(0, dot) == share.form().name() ? share : main;
    const std::string control = target.substr(dot + 1);
    if (verb == "click") window.Dispatch([&] { window.form().Click(control); });
    if (verb == "forward" && &window == &main) main.Dispatch([&] { form.Forward(control); });
}

}  // namespace

int RunProgram(HINSTANCE instance, int showCommand) {
    const OleSession ole;  // the browser panes are OLE controls
    InstanceGuard guard(instance);
    if (guard.secondCopy()) guard.AskFirstCopy();

    Win32Platform win;
    Platform& system = win.platform();
    const auto channel = TestChannel::FromEnvironment(system.env, system.processes);
    Platform platform{system.env,       system.registry,
                      system.system,    system.drives,
                      system.files,     system.program,
                      system.shell,     system.volumes,
                      system.fileOps,   channel ? channel->processes() : system.processes,
                      system.resources, system.dialogs,
                      system.codec,     system.libraries};

    RunState state;
    const StartupResult started = RunStartup(platform, state, build::kServerBase);
    if (const auto stateFile = platform.env.Get(kStateFileVariable))
        (void)WriteStateReport(*stateFile, FormatStateReport(state, started));

    Skin skin(instance);
    Win32Screen screen;
    ui::ShareForm share(state, screen);
    ui::MainForm main(ui::MainFormContext{platform, state, screen, share, StandInTestModeAllowed()});
    main.SetCaption("Label10", started.versionLabel);

    MainWindow mainWindow(instance, main, skin);
    FormWindow shareWindow(instance, share, skin);
    if (!mainWindow.Create() || !shareWindow.Create(0, mainWindow.hwnd())) return 1;
    screen.Attach(mainWindow, shareWindow);
    guard.SetMainWindow(mainWindow.hwnd());
    win.shell().SetOwnerWindow(mainWindow.hwnd());

    const auto afterEvent = [&] {
        mainWindow.Sync();
        mainWindow.SyncTray();
        shareWindow.Sync();
        if (channel) channel->Report(UiReport(mainWindow, shareWindow, main, state, *channel));
    };
    mainWindow.SetAfterEvent(afterEvent);
    shareWindow.SetAfterEvent(afterEvent);

    // A second copy never shows its main window; it ends when the first copy answers.
    if (!guard.secondCopy()) {
        ShowWindow(mainWindow.hwnd(), showCommand);
        UpdateWindow(mainWindow.hwnd());
        SetForegroundWindow(mainWindow.hwnd());
    }
    // The statistics page, loaded once in its pane outside the visible area and never read.
    mainWindow.Navigate("WebBrowser2", started.statsUrl);
    if (channel) channel->Watch([&](const std::string& line) { RunTestCommand(line, mainWindow, shareWindow, main); });
    afterEvent();

    return RunMessageLoop([&](const MSG& msg) {
        return ui::DropsContextClick(msg.message, mainWindow.InsidePaneWithoutContextMenu(msg.hwnd) ||
                                                      shareWindow.InsidePaneWithoutContextMenu(msg.hwnd));
    });
}

}  // namespace qw::win32
