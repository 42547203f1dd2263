// The main window's frame: pages and tabs, hover pictures, dragging, the close question,
// the tray, the restore button and the share window.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "ui_fixture.h"

namespace qw::test {
namespace {

using Pages = std::vector<std::string>;

// The list of visible pages is compared whole, so a second page left open at start fails here just
// as a missing home page would.
TEST(MainWindowStart, OnlyTheHomePageIsShownAndTheTrayIsStill) {
    UiMachine pc;
    EXPECT_EQ(pc.VisiblePages(), Pages{"ScrollBox1"});
    EXPECT_FALSE(pc.Visible("Image17")) << "no tab is marked at start";
    EXPECT_EQ(pc.main.tray().hint, "青苇一键重装系统");
    EXPECT_FALSE(pc.main.tray().cycling);
}

// The run as started: nothing is downloading, no restart is under way and nobody has quit, so
// minimising keeps the tray still and closing asks first.
TEST(MainWindowStart, AFreshStartAsksBeforeClosingAndMinimisesWithoutAnimation) {
    UiMachine pc;
    pc.main.Click("Label1");
    EXPECT_FALSE(pc.main.tray().cycling) << "no download runs yet";
    pc.main.TrayIcon1DblClick();
    // The answer is queued before the click, because the question is asked while Click("Label2")
    // runs and must find its answer waiting.
    pc.sim().dialogs().ScriptAnswer(DialogAnswer::No);
    // Minimising and restoring have already been recorded. Events and calls are both emptied here,
    // so that the single "kept" call and the single question below can only come from the close
    // click.
    pc.ClearEvents();
    (void)pc.TakeCalls();
    pc.main.Click("Label2");
    EXPECT_EQ(pc.TakeCalls(), Pages{"kept TForm1"});
    EXPECT_EQ(pc.EventLines("question ").size(), 1u) << "the close question is asked";
    EXPECT_EQ(pc.state.QuitRequested, 0) << "a running tool would be abandoned";
}

// What the window shows lies inside its client area: the title-bar buttons, tabs, pages and
// bottom links. Only the statistics pane lies wholly outside, loaded but never seen.
TEST(MainWindowFrame, EverythingLiesInsideTheClientAreaButTheStatisticsPane) {
    UiMachine pc;
    // The client area starts at 0,0, in the same coordinates that ClientBounds returns, so the two
    // rectangles can be intersected directly.
    const ui::Rect client{0, 0, pc.main.clientWidth(), pc.main.clientHeight()};
    for (const ui::Control& c : pc.main.controls()) {
        // A control with a parent is placed relative to that parent and is left to the page test
        // below. Timers and popup menus take up no room in the window.
        if (!c.parent.empty() || c.kind == ui::ControlKind::Timer || c.kind == ui::ControlKind::PopupMenu) continue;
        SCOPED_TRACE(c.name);
        const ui::Rect r = pc.main.ClientBounds(c.name);
        // The two flags are not opposites: a control that straddles the edge is neither inside nor
        // outside and fails under both expectations. In a client area 700 wide, a control at left
        // 650 and 100 wide keeps only 50 after the intersection, which is neither the whole
        // control nor empty.
        const bool inside = r.Intersect(client) == r, outside = r.Intersect(client).empty();
        EXPECT_TRUE(c.name == "WebBrowser2" ? outside : inside)
            << "at " << r.left << "," << r.top << " size " << r.width << "x" << r.height;
    }
}

// A page shows only what lies inside it: a control that reaches past its page's edge is cut off.
// The download button's two pictures only hold what the catalogue rows copy; never shown,
// they may lie anywhere.
TEST(MainWindowPages, EveryControlOfAPageLiesWhollyInsideIt) {
    UiMachine pc;
    const std::set<std::string> holders{"Image66", "Image67"};
    for (const char* page : ui::kPages) {
        const ui::Rect area = pc.main.at(page).bounds;
        for (const ui::Control& c : pc.main.controls()) {
            if (c.parent != page || c.kind == ui::ControlKind::Timer || holders.count(c.name)) continue;
            const ui::Rect r = c.bounds;
            // A child's bounds count from its page's corner, so only the page's width and height
            // matter, not its position. In a page 100 wide, a child at left 60 may be 40 wide,
            // since 60 + 40 = 100 still passes, but not 41.
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left + r.width <= area.width && r.top + r.height <= area.height)
                << page << "." << c.name << " at " << r.left << "," << r.top << " size " << r.width << "x" << r.height
                << " in " << area.width << "x" << area.height;
        }
    }
}

// The restore button is a hook for a second start of the program: the user never sees it nor
// hits it, whatever page is shown; its corner drags the window like the rest of the frame.
TEST(MainWindowRestoreButton, IsNeverSeenNorHitOnAnyPage) {
    // The empty name stands for the window as started, with no tab clicked.
    for (const char* tab : {"", "Label3", "Label4", "Label5", "Label7"}) {
        SCOPED_TRACE(tab);
        // Each tab gets a new machine; otherwise a page left open by the previous tab could be
        // what covers the button, and the tab under test would prove nothing.
        UiMachine pc;
        if (*tab) pc.main.Click(tab);
        EXPECT_FALSE(pc.main.IsShowing("Button6"));
        const ui::Rect r = pc.main.ClientBounds("Button6");
        // Both the button's corner and its centre are probed. At each point some other control
        // must be on top, and that control must drag the window.
        for (const auto& [x, y] : {std::pair{r.left, r.top}, std::pair{r.left + r.width / 2, r.top + r.height / 2}}) {
            const ui::Control* hit = pc.main.ControlAt(x, y);
            // This check has to stop the test, since the lines after it read through the pointer.
            ASSERT_NE(hit, nullptr);
            EXPECT_NE(hit->name, "Button6");
            EXPECT_TRUE(pc.main.DragsWindow(hit->name)) << hit->name;
        }
    }
}

// Each case brings a new window into a starting state, clicks once and compares everything that
// click may change. Tabs 1 and 2 switch pages, while tabs 3 and 4 leave the open page as it is and
// open an address instead, so their expected pages equal those before the click.
TEST(MainWindowTabs, EachActionShowsItsPagesMovesTheMarkerAndOpensItsAddress) {
    struct Case {
        const char* what;
        std::function<void(ui::MainForm&)> before;
        const char* click;
        Pages pages;
        int markerLeft;
        const char* markerPicture;
        const char* opened;  // document opened, or empty
    };
    // The inner function keeps its own copy of the page names. It runs long after this call has
    // returned, when a reference to the parameter would no longer be valid.
    const auto forward = [](std::vector<std::string> pages) {
        return [pages](ui::MainForm& m) {
            for (const auto& p : pages) m.Forward(p);
        };
    };
    // clang-format off
    const Case cases[] = {
        {"tab 1 on the check page", [](ui::MainForm& m) { m.Click("Label3"); }, "Label4", {"ScrollBox1"}, 342,
         "TAB1_HOT", ""},
        {"tab 2 from every page", forward({"ScrollBox2", "ScrollBox3", "ScrollBox4", "ScrollBox7"}), "Label5",
         {"ScrollBox8"}, 456, "TAB2_HOT", ""},
        {"tab 3 on the download page", forward({"ScrollBox4"}), "Label6", {"ScrollBox1", "ScrollBox4"}, 568,
         "TAB3_HOT", "http://srv.test/soft/11/help"},
        {"tab 4 on the backup page", [](ui::MainForm& m) { m.Click("Label5"); }, "Label7", {"ScrollBox8"}, 680,
         "TAB4_HOT", "http://srv.test/soft/11/"},
        {"home start button", [](ui::MainForm&) {}, "Label3", {"ScrollBox1", "ScrollBox2"}, 342, "TAB1_HOT", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiMachine pc;
        c.before(pc.main);
        // The preparing steps may record events too; dropping them leaves only what the tested
        // click opens.
        pc.ClearEvents();
        pc.main.Click(c.click);
        EXPECT_EQ(pc.VisiblePages(), c.pages);
        EXPECT_TRUE(pc.Visible("Image17"));
        // Only the left edge differs from tab to tab; top, width and height stay the same.
        EXPECT_EQ(pc.main.at("Image17").bounds, (ui::Rect{c.markerLeft, 28, 100, 77}));
        EXPECT_EQ(pc.main.at("Image17").picture, c.markerPicture);
        // A case without an address expects an empty list, not a list holding an empty string, so
        // a tab that opens something unexpectedly fails.
        EXPECT_EQ(pc.EventLines("open "), std::string(c.opened).empty() ? Pages{} : Pages{c.opened});
    }
}

// The clicks follow one another on the same window, so the marker has to survive the whole
// sequence, including the links that are not tabs, and not just the first click.
TEST(MainWindowTabs, TheMarkerStaysThroughEveryLaterAction) {
    UiMachine pc;
    for (const char* click : {"Label5", "Label4", "Label3", "Label6", "Label7", "Label8"}) {
        pc.main.Click(click);
        EXPECT_TRUE(pc.Visible("Image17")) << click;
    }
}

TEST(MainWindowPages, ForwardTakesTheHomePagesPlaceAndTheLaterPageLiesOnTop) {
    UiMachine pc;
    // The page is first put in a wrong place at a wrong size. Without this, the bounds check below
    // could pass even if Forward never moved the page.
    pc.main.SetBounds("ScrollBox3", {0, 0, 10, 10});
    pc.main.Forward("ScrollBox7");
    pc.main.Forward("ScrollBox3");
    EXPECT_EQ(pc.main.at("ScrollBox3").bounds, pc.main.at("ScrollBox1").bounds);
    // Neither Forward has hidden a page. The list names ScrollBox3 first although it was forwarded
    // last, so its order says nothing about which page lies on top; the hit test below settles
    // that.
    EXPECT_EQ(pc.VisiblePages(), (Pages{"ScrollBox1", "ScrollBox3", "ScrollBox7"}));
    // The install page's header, not the backup step's, is under the mouse.
    EXPECT_EQ(pc.main.ControlAt(8 + 100, 112 + 20)->name, "Image63");
}

TEST(MainWindowHover, ClickAreasLightTheirPicturesAndTheBackgroundPutsTheFrameRight) {
    UiMachine pc;
    const std::pair<const char*, const char*> pairs[] = {
        {"Label1", "Image4"},  {"Label2", "Image5"},   {"Label3", "Image8"},  {"Label4", "Image13"},
        {"Label5", "Image14"}, {"Label6", "Image15"},  {"Label7", "Image16"}, {"Label8", "Image19"},
        {"Label9", "Image21"}, {"Label45", "Image68"},
    };
    for (const auto& [area, hover] : pairs) {
        // The area that takes the click is an empty, transparent control exactly over its picture.
        // If the two differed, part of the lit picture would not react to a click.
        EXPECT_EQ(pc.main.at(area).bounds, pc.main.at(hover).bounds) << area;
        EXPECT_EQ(pc.main.at(area).cursor, ui::Cursor::Hand) << area;
        EXPECT_TRUE(pc.main.at(area).transparent && pc.main.at(area).caption.empty()) << area;
        pc.main.MouseMove(area);
        EXPECT_TRUE(pc.Visible(hover)) << area;
        pc.main.MouseLeave(area);
        EXPECT_FALSE(pc.Visible(hover)) << area;
    }
    // Leave notices missed: a move over the background hides the frame's hover pictures only.
    for (const auto& [area, hover] : pairs) pc.main.MouseMove(area);
    pc.main.MouseMove("Image1");
    // All ten pictures were lit without a leave notice. Image8 and Image68 must stay lit, and the
    // other eight must have gone dark.
    for (const auto& [area, hover] : pairs)
        EXPECT_EQ(pc.Visible(hover), std::string(area) == "Label3" || std::string(area) == "Label45") << hover;
}

TEST(MainWindowDragging, TheBackgroundPagesBannerAndHeadersDragNothingElse) {
    UiMachine pc;
    const std::set<std::string> dragging = {"Image1",     "ScrollBox1", "ScrollBox2", "ScrollBox3", "ScrollBox4",
                                            "ScrollBox7", "ScrollBox8", "Image6",     "Image22",    "Image46",
                                            "Image62",    "Image65",    "Image63",    "ScrollBox6", "Image73"};
    // Equality is checked for every control, so one that drags without being listed fails just
    // like a listed one that does not. A new control that drags the window must be added to the
    // set.
    for (const ui::Control& c : pc.main.controls()) EXPECT_EQ(c.dragsWindow, dragging.count(c.name) == 1) << c.name;
    for (const ui::Control& c : pc.share.controls()) EXPECT_EQ(c.dragsWindow, c.name == "Image1") << c.name;
}

TEST(MainWindowClose, TheQuestionDecidesUnlessARestartIsUnderWay) {
    struct Case {
        const char* what;
        uint8_t skipExitPrompt;
        std::optional<DialogAnswer> answer;  // nullopt: no question is asked
        bool closes;
    };
    const Case cases[] = {
        {"restart under way", 1, std::nullopt, true},
        {"answer yes", 0, DialogAnswer::Yes, true},
        {"answer no", 0, DialogAnswer::No, false},
    };
    // The title-bar button and the tray menu's item must behave alike, so both run through all
    // three cases.
    for (const char* request : {"Label2", "N9"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " by " + request);
            UiMachine pc;
            // A second page is opened first, so that the last check can tell an untouched window
            // from one put back to its start.
            pc.main.Forward("ScrollBox4");
            pc.state.SkipExitPrompt = c.skipExitPrompt;
            if (c.answer) pc.sim().dialogs().ScriptAnswer(*c.answer);
            pc.ClearEvents();
            pc.main.Click(request);
            EXPECT_EQ(pc.TakeCalls(), Pages{std::string(c.closes ? "closed" : "kept") + " TForm1"});
            // With no answer set the comparison is false and gives "no", which does no harm: the
            // check below then expects no question at all.
            const std::string yesNo = c.answer == DialogAnswer::Yes ? "yes" : "no";
            EXPECT_EQ(pc.EventLines("question "),
                      c.answer ? Pages{"question 信息: 提示:确定要退出青苇一键重装系统？     -> " + yesNo} : Pages{});
            // Only a yes sets this flag. When a restart is under way the window closes too, but
            // the flag stays 0.
            EXPECT_EQ(pc.state.QuitRequested, c.answer == DialogAnswer::Yes ? 1 : 0);
            EXPECT_EQ(pc.VisiblePages(), (Pages{"ScrollBox1", "ScrollBox4"})) << "a refused close changes nothing";
        }
}

TEST(MainWindowTray, MinimisingAnimatesOnlyDuringADownloadAndShowingStopsIt) {
    // Both ways of restoring are tried with and without a download, which makes four runs.
    for (const uint8_t downloading : {0, 1})
        for (const char* show : {"TrayIcon1DblClick", "N1"}) {
            SCOPED_TRACE(std::string(downloading ? "download, " : "no download, ") + show);
            UiMachine pc;
            pc.state.DownloadInProgress = downloading;
            pc.main.Click("Label1");
            EXPECT_EQ(pc.TakeCalls(), Pages{"minimize-to-tray TForm1"});
            // This is a reference to the window's own tray, so the checks after the restore and
            // the second minimise see its current state.
            const ui::TrayIcon& tray = pc.main.tray();
            EXPECT_EQ(tray.cycling, downloading == 1);
            if (downloading) {
                EXPECT_EQ(tray.pictureList, (Pages{"TRAY1", "TRAY2", "TRAY3", "TRAY4"}));
                EXPECT_EQ(tray.cycleInterval, 400);
            } else {
                EXPECT_TRUE(tray.pictureList.empty());
                EXPECT_EQ(tray.icon, ui::MainForm::kAppIcon);
            }
            if (std::string(show) == "N1")
                pc.main.Click("N1");
            else
                pc.main.TrayIcon1DblClick();
            // The order is part of the check: the program comes to the foreground before its
            // window is restored.
            EXPECT_EQ(pc.TakeCalls(), (Pages{"foreground-application", "restore-from-tray TForm1"}));
            EXPECT_FALSE(tray.cycling);
            EXPECT_TRUE(tray.pictureList.empty());
            // This holds without a download too, where the tray showed kAppIcon until the restore.
            EXPECT_EQ(tray.icon, "TRAY1") << "after a restore the tray shows the first frame";
            // The flag is read at each minimise, not kept from an earlier one.
            pc.state.DownloadInProgress = downloading ? 0 : 1;
            // The flag has just been turned over, so the expectation is too: a run that began with
            // a download must now minimise with a still tray.
            pc.main.Click("Label1");
            EXPECT_EQ(tray.cycling, downloading == 0);
        }
}

TEST(MainWindowTray, TheMenuHasItsItemsInOrderAndTheWebsiteItemOpensIt) {
    UiMachine pc;
    Pages items;
    for (const ui::Control& c : pc.main.controls())
        if (c.kind == ui::ControlKind::MenuItem && c.parent == "PopupMenu1") items.push_back(c.name + " " + c.caption);
    // The items are gathered in the order the form holds them, so moving one in the menu fails as
    // well as renaming it.
    EXPECT_EQ(items, (Pages{"N1 显示主界面", "N7 访问官网", "N8 -", "N9 退出"}));
    pc.ClearEvents();
    pc.main.Click("N7");
    EXPECT_EQ(pc.EventLines("open "), Pages{"http://srv.test/soft/11/"});
    pc.main.Click("N8");
    // Nothing has emptied the calls since the start, so this also shows that the website item made
    // no window call; its address is recorded among the events.
    EXPECT_TRUE(pc.TakeCalls().empty()) << "the separator does nothing";
}

TEST(MainWindowRestoreButton, ShowsTheProgramAndLeavesTheTrayAlone) {
    UiMachine pc;
    pc.state.DownloadInProgress = 1;
    pc.main.Click("Label1");
    (void)pc.TakeCalls();
    // Click reaches the button by name, although no mouse could hit it. Unlike a restore from the
    // tray, it makes one call and leaves the animation running.
    pc.main.Click("Button6");
    EXPECT_EQ(pc.TakeCalls(), Pages{"show-application TForm1"});
    EXPECT_TRUE(pc.main.tray().cycling);
}

// The catalogue list with rows to scroll; the list is built by the catalogue page.
class MainWithRows : public ui::MainForm {
public:
    using MainForm::MainForm;
    // Rows are stacked without gaps, row i starting at i * 100. Ten rows therefore end at 1000,
    // the last one starting at 900. Names count from Row0 on each call, so a second call would
    // repeat them.
    void AddRows(int n) {
        for (int i = 0; i < n; ++i)
            Add(ui::Picture("Row" + std::to_string(i), "ScrollBox5", {0, i * 100, 767, 100}, ""));
    }
};

TEST(MainWindowWheel, TurnsScrollTheCatalogueListWhateverPageIsShown) {
    UiMachine pc;
    // The test builds its own main window, since pc.main has no AddRows. It shares the machine's
    // platform, state and other windows.
    MainWithRows main(ui::MainFormContext{pc.platform(), pc.state, pc.screen, pc.share, pc.confirm, true});
    main.AddRows(10);       // 1000 pixels in a list 345 high
    main.MouseWheel(-120);  // towards the user, on the home page
    EXPECT_EQ(main.at("ScrollBox5").scrollTop, ui::Form::kScrollLine);
    // A delta twice as large still moves the list by one step, because only its direction counts.
    main.MouseWheel(-240);
    EXPECT_EQ(main.at("ScrollBox5").scrollTop, 2 * ui::Form::kScrollLine) << "one step per wheel event";
    main.MouseWheel(120);
    // Even a delta of 1 is a full step: together with the 120 before it, it takes the list from
    // two steps down back to the top.
    main.MouseWheel(1);
    EXPECT_EQ(main.at("ScrollBox5").scrollTop, 0);
    main.MouseWheel(0);
    EXPECT_EQ(main.at("ScrollBox5").scrollTop, 0) << "a zero delta scrolls up, and the top stops it";
}

TEST(ShareWindow, TheLinkShowsItAndComingBackFromTheProgramsOwnWindowsReloadsThePage) {
    UiMachine pc;
    pc.ClearEvents();
    pc.main.Click("Label8");
    EXPECT_EQ(pc.EventLines("open "), Pages{"http://srv.test/soft/qq.html"});
    pc.main.Click("Label9");
    // Showing the window does not load the page by itself; the navigation comes with the
    // activation that follows.
    EXPECT_EQ(pc.TakeCalls(), Pages{"show TForm3"});
    // The activations the window then gets, as the platform classifies them.
    const std::string navigate = "navigate TForm3.WebBrowser1 http://srv.test/soft/share/index.html";
    struct Case {
        bool justShown;
        bool previousIsOurs;
        Pages calls;
    } cases[] = {
        {true, true, {navigate}},   // shown by the link from the main window
        {true, false, {navigate}},  // shown while another program was in front
        {false, true, {navigate}},  // back from the main window
        {false, false, {}},         // Alt-Tab back from another program
    };
    for (const Case& c : cases) {
        // The page loads unless the window was already open and the user comes from another
        // program. Taking the calls after each case keeps one navigation from being counted for
        // the next.
        pc.share.Activated(ui::ClassifyActivation(c.justShown, c.previousIsOurs));
        EXPECT_EQ(pc.TakeCalls(), c.calls) << c.justShown << c.previousIsOurs;
    }
    pc.share.MouseMove("Label1");
    EXPECT_TRUE(pc.share.at("Image4").visible);
    pc.share.Click("Label1");
    // The share window is hidden, not closed, so the link can show the same window again.
    EXPECT_EQ(pc.TakeCalls(), Pages{"hide TForm3"});
    EXPECT_EQ(pc.share.at("WebBrowser1").bounds, (ui::Rect{8, 40, 425, 249}));
    EXPECT_TRUE(pc.share.at("WebBrowser1").noContextMenu);
}

TEST(WebPanes, TheFilterAndScrollBarRulesApplyToTheVisiblePanesOnly) {
    UiMachine pc;
    const ui::Control& ad = pc.main.at("WebBrowser1");
    const ui::Control& stats = pc.main.at("WebBrowser2");
    EXPECT_TRUE(ad.noContextMenu && ad.noScrollBars);
    EXPECT_EQ(ad.bounds, (ui::Rect{64, 224, 657, 105}));
    // Both settings must be off for the hidden pane; one of them being on is enough to fail.
    EXPECT_FALSE(stats.noContextMenu || stats.noScrollBars);
    // A left edge equal to kWidth is already outside, since the last visible column is kWidth - 1.
    EXPECT_GE(stats.bounds.left, ui::MainForm::kWidth) << "the statistics pane is never seen";
}

}  // namespace
}  // namespace qw::test
