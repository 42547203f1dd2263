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
    Add(CancelLink("Label101", "ScrollBox7", {512, 359, 84, 12}));
    // One-key page: under the system buttons, while a staging waits.
    Add(CancelLink("Label102", "ScrollBox8", {424, 387, 96, 12}));
    // Home page: which job waits, and the link.
    Control line = TextLabel("Label103", "ScrollBox1", {64, 352, 560, 12}, "", kRed);
    line.visible = false;
    Add(line);
    Add(CancelLink("Label104", "ScrollBox1", {632, 352, 84, 12}));
    OnClick("Label101", [this] { Label101Click(); });
    OnClick("Label102", [this] { Label102Click(); });
    OnClick("Label104", [this] { Label104Click(); });
    RefreshPendingNotice(true);
}

void MainForm::RefreshPendingNotice(bool atStart) {
    const PendingStagings pending = FindPendingStagings(ctx_.platform);
    SetVisible("Label102", pending.Any());
    SetCaption("Label102", pending.OnlyLastingEntry() ? cancel_text::kRemoveEntryLink : cancel_text::kLink);
    if (!atStart) return;
    // Only at start-up: a staging of this run is on its own page, with its own link.
    SetCaption("Label103", PendingLine(pending));
    SetVisible("Label103", pending.Any());
    SetVisible("Label104", pending.Any());
}

std::string MainForm::CancelAndSay(Colour& colour) {
    // The countdown stops first, whichever link was used: the restart must not come while the
    // staging is taken back, nor after it.
    const bool counting = at("Timer3").enabled || at("Label101").visible;
    if (counting) {
        countdown_.Stop();
        SetEnabled("Timer3", false);
        for (const char* name : {"Image69", "Image71", "Label45", "Image64", "Image68", "Label47"}) Hide(name);
    }
    const CancelOutcome out = CancelPendingStaging(ctx_.platform);
    colour = out.result == CancelResult::Failed ? kRed : kBlack;
    RefreshPendingNotice(false);
    if (counting) {
        // The install page says it too, and offers its link again only when a retry is needed.
        SetCaption("Label46", out.text);
        SetTextColour("Label46", colour);
        Show("Label46");
        SetVisible("Label101", colour == kRed);
        if (colour != kRed) Show("Image72");
    }
    return out.text;
}

void MainForm::Label101Click() {
    if (RefusedWhileBusy("Label46")) return;
    const BusyHold hold(ctx_.state, BusyWork::Cancel);
    Colour colour = kBlack;
    (void)CancelAndSay(colour);
}

void MainForm::Label102Click() {
    if (RefusedWhileBusy("Label70")) return;
    const BusyHold hold(ctx_.state, BusyWork::Cancel);
    Colour colour = kBlack;
    SetCaption("Label70", CancelAndSay(colour));
    SetTextColour("Label70", colour);
    Show("Label70");
}

void MainForm::Label104Click() {
    if (RefusedWhileBusy("Label103")) return;
    const BusyHold hold(ctx_.state, BusyWork::Cancel);
    Colour colour = kBlack;
    const std::string text = CancelAndSay(colour);
    SetCaption("Label103", text);
    SetTextColour("Label103", colour);
    Show("Label103");
    SetVisible("Label104", colour == kRed);
}

}  // namespace qw::ui
