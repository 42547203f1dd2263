// The way back out of a staged job before the restart: the link "取消本次操作" on the install
// page during the countdown, on the one-key page, and on the home page with a line saying which
// job waits when the program starts with one pending.
#include "deploy/cancel_staging.h"
#include "ui/main_form.h"

namespace qw::ui {

namespace {

// The product's link colour (the one-key page's image paths).
constexpr Colour kLinkColour = Rgb(0x14, 0x6c, 0x3e);

Control CancelLink(const char* name, const char* page, Rect bounds) {
    Control link = TextLabel(name, page, bounds, cancel_text::kLink, kLinkColour);
    link.font.underline = true;
    link.cursor = Cursor::Hand;
    link.visible = false;
    return link;
}

}  // namespace

void MainForm::BuildCancelLinks() {
    // Install page: beside the restart-now button, while the countdown runs.
    Add(CancelLink("Label71", "ScrollBox7", {512, 359, 84, 12}));
    // One-key page: under the system buttons, while a staging waits.
    Add(CancelLink("Label72", "ScrollBox8", {424, 392, 84, 12}));
    // Home page: which job waits, and the link.
    Control line = TextLabel("Label73", "ScrollBox1", {64, 352, 560, 12}, "", kRed);
    line.visible = false;
    Add(line);
    Add(CancelLink("Label74", "ScrollBox1", {632, 352, 84, 12}));
    OnClick("Label71", [this] { Label71Click(); });
    OnClick("Label72", [this] { Label72Click(); });
    OnClick("Label74", [this] { Label74Click(); });
    RefreshPendingNotice(true);
}

void MainForm::RefreshPendingNotice(bool atStart) {
    const PendingStagings pending = FindPendingStagings(ctx_.platform);
    SetVisible("Label72", pending.Any());
    if (!atStart) return;
    // Only at start-up: a staging of this run is on its own page, with its own link.
    SetCaption("Label73", PendingLine(pending));
    SetVisible("Label73", pending.Any());
    SetVisible("Label74", pending.Any());
}

std::string MainForm::CancelAndSay(Colour& colour) {
    const CancelOutcome out = CancelPendingStaging(ctx_.platform);
    colour = out.result == CancelResult::Failed ? kRed : kBlack;
    RefreshPendingNotice(false);
    return out.text;
}

void MainForm::Label71Click() {
    // The countdown stops first: the restart must not come while the staging is taken back.
    SetEnabled("Timer3", false);
    for (const char* name : {"Image69", "Image71", "Label45", "Image64", "Image68", "Label47"}) Hide(name);
    Colour colour = kBlack;
    SetCaption("Label46", CancelAndSay(colour));
    SetTextColour("Label46", colour);
    Show("Label46");
    // A cancel that failed can be tried again; one that worked leaves the page idle.
    SetVisible("Label71", colour == kRed);
    if (colour != kRed) Show("Image72");
}

void MainForm::Label72Click() {
    Colour colour = kBlack;
    SetCaption("Label70", CancelAndSay(colour));
    SetTextColour("Label70", colour);
    Show("Label70");
}

void MainForm::Label74Click() {
    Colour colour = kBlack;
    const std::string text = CancelAndSay(colour);
    SetCaption("Label73", text);
    SetTextColour("Label73", colour);
    Show("Label73");
    SetVisible("Label74", colour == kRed);
}

}  // namespace qw::ui
