// The rules every skinned window shares, on a small form of its own.
#include <gtest/gtest.h>

#include "ui/context_menu_filter.h"
#include "ui_fixture.h"

namespace qw::ui {
namespace {

// A page with a picture button (normal, hover, click area), a list box with rows and, in
// the frame, a picture created after the page (it still lies below it: the page is a window).
class SampleForm : public Form {
public:
    // Child positions are relative to the parent, so the points used in the tests have to be added
    // up: Face at 20,20 in a page at 10,10 starts at 30,30 in the window, and 35,35 falls inside
    // it.
    explicit SampleForm(Screen& screen) : Form("Sample", "sample", 300, 200, screen) {
        Control background = Picture("Back", "", {0, 0, 300, 200}, "BG");
        background.dragsWindow = true;
        Add(background);
        Add(Page("Page", {10, 10, 200, 100}, true));
        Add(Picture("Face", "Page", {20, 20, 50, 20}, "F"));
        // The last argument makes it start hidden. It shares the bounds of Face, so it covers that
        // picture exactly once the hover pair shows it.
        Add(Picture("FaceHot", "Page", {20, 20, 50, 20}, "FH", false));
        Add(ClickArea("Button", "Page", {20, 20, 50, 20}));
        Control list = Page("List", {100, 10, 80, 60}, true);
        // Nested in the page, the box has its top left corner at 110,20 in the window, and the
        // rows are offset by both parents.
        list.parent = "Page";
        list.dragsWindow = false;
        Add(list);
        // Row i starts at i * 10, so the rows take 100 pixels in a box 60 high. The scrolling test
        // needs that overflow.
        for (int i = 0; i < 10; ++i) Add(Picture("Row" + std::to_string(i), "List", {0, i * 10, 80, 10}, "ROW"));
        Add(Picture("Late", "", {0, 0, 300, 200}, "LATE"));
        AddHoverPair("Button", "FaceHot");
        OnClick("Button", [this] { ++clicks; });
    }
    using Form::SetEnabled;
    int clicks = 0;
};

class FormModel : public ::testing::Test {
protected:
    // Gives a name even where nothing is hit, so the tests compare strings and need no null check.
    std::string At(int x, int y) {
        const Control* c = form.ControlAt(x, y);
        return c ? c->name : "none";
    }
    test::FakeScreen screen;
    // Must stay below screen: members are built in declaration order and the form's constructor
    // takes the screen by reference. GoogleTest makes a new fixture for each test, so hiding,
    // scrolling and clicks do not carry over.
    SampleForm form{screen};
};

TEST_F(FormModel, HitTestingFollowsThePaintingOrder) {
    const std::vector<std::string> order = [&] {
        std::vector<std::string> names;
        for (const Control* c : form.PaintOrder()) names.push_back(c->name);
        return names;
    }();
    EXPECT_EQ(order.front(), "Back");
    EXPECT_EQ(order[1], "Late") << "graphic controls lie below the windowed page";
    EXPECT_EQ(order[2], "Page");

    EXPECT_EQ(At(35, 35), "Button") << "the click area lies over both pictures";
    EXPECT_EQ(At(5, 5), "Late") << "outside the page the later picture is on top";
    EXPECT_EQ(At(150, 90), "Page") << "the empty part of the page";
    EXPECT_EQ(At(115, 25), "Row0");
    EXPECT_EQ(At(400, 5), "none");

    // FaceHot is still hidden here, so the next control under the click area is Face.
    form.Hide("Button");
    EXPECT_EQ(At(35, 35), "Face");
    form.Show("Button");
    // The button is shown again first, so only its disabled state can explain the result that
    // follows.
    form.SetEnabled("Button", false);
    EXPECT_EQ(At(35, 35), "Face") << "a disabled control lets the mouse through";
    form.Hide("Page");
    EXPECT_EQ(At(35, 35), "Late") << "the children of a hidden page are hidden with it";
    EXPECT_FALSE(form.IsShowing("Face"));
}

TEST_F(FormModel, TheHoverRuleShowsAndHidesTheSecondPicture) {
    form.MouseMove("Button");
    EXPECT_TRUE(form.at("FaceHot").visible);
    // A repeated move must leave the picture shown: the rule sets the state and does not toggle
    // it.
    form.MouseMove("Button");
    EXPECT_TRUE(form.at("FaceHot").visible);
    form.MouseLeave("Button");
    EXPECT_FALSE(form.at("FaceHot").visible);
    form.MouseMove("Face");
    form.MouseLeave("Page");
    EXPECT_FALSE(form.at("FaceHot").visible) << "only the click area has a hover picture";
    EXPECT_TRUE(form.at("Face").visible) << "the normal picture stays underneath";
}

TEST_F(FormModel, ChangesRecordWhatToPaintAgain) {
    (void)form.TakeDamage();
    // Taken after the setup, so only the two Show calls below can move the count.
    const uint64_t before = form.revision();
    form.Show("FaceHot");
    form.Show("FaceHot");
    // Damage is in window coordinates: 10 + 20 gives 30 on both axes. The second Show adds no
    // rectangle.
    EXPECT_EQ(form.TakeDamage(), (std::vector<Rect>{{30, 30, 50, 20}}));
    EXPECT_EQ(form.revision(), before + 1) << "a change to the same value is no change";
    EXPECT_TRUE(form.TakeDamage().empty());
    form.SetBounds("FaceHot", {0, 0, 10, 10});
    // A move damages the old place and then the new one, where 0,0 in the page becomes 10,10 in
    // the window. Without the first, the picture would stay painted where it was.
    EXPECT_EQ(form.TakeDamage(), (std::vector<Rect>{{30, 30, 50, 20}, {10, 10, 10, 10}}));
}

TEST_F(FormModel, ScrollingMovesTheChildrenWithinTheirHeight) {
    // Ten rows of 10 pixels in a box 60 high: 40 pixels to scroll, 8 a step.
    for (int i = 0; i < 3; ++i) form.ScrollLine("List", true);
    EXPECT_EQ(form.at("List").scrollTop, 24);
    EXPECT_EQ(form.ClientBounds("Row3"), (Rect{110, 20 + 30 - 24, 80, 10}));
    // The point is 5 pixels into the box. With 24 scrolled away that is 29 in the content, the
    // last line of Row2 (20 to 29).
    EXPECT_EQ(At(115, 25), "Row2") << "hit-testing follows the scrolled rows";
    for (int i = 0; i < 10; ++i) form.ScrollLine("List", true);
    // Ten more steps would give 24 + 80 = 104, but the position is held at the 40 pixels that
    // overflow.
    EXPECT_EQ(form.at("List").scrollTop, 40);
    EXPECT_TRUE(form.VisibleBounds("Row0").empty()) << "scrolled out of the box";
    // Five steps already reach the top, and the other five must not take the position below zero.
    for (int i = 0; i < 10; ++i) form.ScrollLine("List", false);
    EXPECT_EQ(form.at("List").scrollTop, 0);
}

TEST_F(FormModel, ClicksReachTheirHandlerAndUnknownNamesAreRefused) {
    form.Click("Button");
    // Click goes by name, not by position: Face has no handler, and the click is not passed on to
    // the Button lying over it.
    form.Click("Face");
    EXPECT_EQ(form.clicks, 1);
    EXPECT_TRUE(form.DragsWindow("Back"));
    EXPECT_FALSE(form.DragsWindow("Button"));
    EXPECT_THROW((void)form.at("Nothing"), std::out_of_range);
}

// Two pages in one place, as the wizard's steps are: the later one shown over the earlier.
class StackedPages : public Form {
public:
    // RowText spans 10,10 to 110,26 in the window, inside Upper's 200 x 120, while Beside starts
    // at 250,150, outside it. RowText sits two levels deep, so the cover has to be found from an
    // ancestor's later sibling.
    explicit StackedPages(Screen& screen) : Form("Stacked", "stacked", 300, 200, screen) {
        Add(Page("Lower", {0, 0, 300, 200}, true));
        Control list = Page("List", {10, 10, 200, 100}, true);
        list.parent = "Lower";
        Add(list);
        Add(EditBox("RowText", "List", {0, 0, 100, 16}, "row"));
        Add(EditBox("Beside", "Lower", {250, 150, 40, 16}, "beside"));
        Add(Page("Upper", {0, 0, 200, 120}, false));
        Add(EditBox("UpperText", "Upper", {0, 0, 100, 16}, "upper"));
    }
};

TEST(StackedPages, AWindowedControlIsHiddenWhereALaterPageCoversIt) {
    test::FakeScreen screen;
    StackedPages form(screen);
    EXPECT_TRUE(form.IsExposed("RowText"));
    EXPECT_FALSE(form.IsExposed("UpperText")) << "its page is hidden";
    form.Show("Upper");
    EXPECT_TRUE(form.IsShowing("RowText")) << "its own page is still visible";
    EXPECT_FALSE(form.IsExposed("RowText")) << "the page shown over it covers it";
    EXPECT_TRUE(form.IsExposed("Beside")) << "the upper page does not reach it";
    EXPECT_TRUE(form.IsExposed("UpperText"));
    form.Hide("Upper");
    EXPECT_TRUE(form.IsExposed("RowText"));
}

TEST(ContextMenuFilter, OnlyRightButtonMessagesInsideAPaneAreDropped) {
    struct Case {
        uint32_t message;
        bool inside;
        bool dropped;
    };
    // Both conditions are needed: a right-button message outside a pane is kept, and so is any
    // other listed message inside one, the context menu message included.
    const Case cases[] = {
        {kRightButtonDown, true, true},         {kRightButtonUp, true, true},
        {kRightButtonDoubleClick, true, true},  {kRightButtonDown, false, false},
        {kRightButtonUp, false, false},         {0x201 /* left down */, true, false},
        {0x202 /* left up */, true, false},     {0x100 /* key down */, true, false},
        {0x207 /* middle down */, true, false}, {0x7B /* context menu */, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropsContextClick(c.message, c.inside), c.dropped) << std::hex << c.message << " inside " << c.inside;
}

}  // namespace
}  // namespace qw::ui
