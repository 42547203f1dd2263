#pragma once
// The windows on a simulated PC, driven headless: a screen that records what the forms ask
// of it, and the main and share windows over a machine started as the program starts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "deploy/deploy_fixture.h"
#include "ui/main_form.h"
#include "ui/share_form.h"

namespace qw::test {

// Records requests as "<what> <form>". A close request asks the form, as the window does.
class FakeScreen : public ui::Screen {
public:
    void Close(ui::Form& form) override {
        const bool closes = form.CloseQuery();
        calls.push_back((closes ? "closed " : "kept ") + form.name());
        if (closes) shown[form.name()] = false;
    }
    // Activation is the platform's to raise; tests raise it as the window would get it.
    void Show(ui::Form& form) override {
        calls.push_back("show " + form.name());
        shown[form.name()] = true;
    }
    void Hide(ui::Form& form) override {
        calls.push_back("hide " + form.name());
        shown[form.name()] = false;
    }
    void MinimizeToTray(ui::Form& form) override {
        calls.push_back("minimize-to-tray " + form.name());
        shown[form.name()] = false;
    }
    void RestoreFromTray(ui::Form& form) override {
        calls.push_back("restore-from-tray " + form.name());
        shown[form.name()] = true;
    }
    void ShowApplication(ui::Form& form) override {
        calls.push_back("show-application " + form.name());
        shown[form.name()] = true;
    }
    void ForegroundApplication() override { calls.push_back("foreground-application"); }
    void Navigate(ui::Form& form, const std::string& browser, const std::string& url) override {
        calls.push_back("navigate " + form.name() + "." + browser + " " + url);
    }
    // The dialog's part is played by `onModal` (clicks on the dialog); without it the dialog
    // is closed at once, as by its close button.
    void ShowModal(ui::Form& form) override {
        calls.push_back("modal " + form.name());
        shown[form.name()] = true;
        if (onModal) onModal(form);
        if (shown[form.name()]) form.Click("Label1");
        shown[form.name()] = false;
    }
    void Refresh(ui::Form& form) override {
        calls.push_back("refresh " + form.name());
        refreshedCaptions.push_back(form.at("Label46").caption);
    }

    std::vector<std::string> calls;
    std::map<std::string, bool> shown;
    std::function<void(ui::Form&)> onModal;
    std::vector<std::string> refreshedCaptions;  // Label46 at each refresh of the main window
};

// Windows 7 on C:, D: behind it; the program started, so the run state holds its folders.
class UiMachine : public DeployMachine {
public:
    explicit UiMachine(const std::string& profile = Win7OnePartitionProfile())
        : DeployMachine(profile),
          share(state, screen),
          confirm(platform(), state, screen),
          main(ui::MainFormContext{platform(), state, screen, share, confirm, true}) {
        // As an organisation's own server set to run unsigned: the catalogue's signature has
        // its own tests (catalogue_signature_test), which ask for it.
        state.CatalogueUnsigned = 1;
    }

    // Visible pages, in the order of kPages.
    std::vector<std::string> VisiblePages() const {
        std::vector<std::string> out;
        for (const char* page : ui::kPages)
            if (main.at(page).visible) out.push_back(page);
        return out;
    }
    bool Visible(const std::string& control) const { return main.at(control).visible; }
    std::vector<std::string> TakeCalls() { return std::exchange(screen.calls, {}); }

    FakeScreen screen;
    ui::ShareForm share;
    ui::ConfirmForm confirm;
    ui::MainForm main;
};

}  // namespace qw::test
