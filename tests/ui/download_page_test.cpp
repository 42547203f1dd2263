// The catalogue list and the download page on a simulated PC: rows, hover, refusals, the
// overwrite question, the one-second poll on the fake clock with its texts, quitting during
// a download, the restore of the page and the hand-over to the install page.
#include <gtest/gtest.h>

#include "catalogue/sevenzip_reader.h"
#include "wizard_fixture.h"

namespace qw::test {
namespace {

using Lines = std::vector<std::string>;

// Three entries with an empty line between the second and third; the third cannot be
// downloaded, a fourth has a hostile file name.
const std::string kCatalogue =
    "Win7|HTTP://SRV.TEST/a.jpg|http://srv.test/A.GHO|3.2G|e|X64|a.gho|Win7 desc|64\xce\xbb\r\n"
    "XP|http://srv.test/b.jpg|http://srv.test/b.gho|600M|e|X86|b.gho|XP desc|32\xce\xbb\r\n"
    "\r\n"
    "Vista|http://srv.test/c.jpg|NO|1G|e|X86|c.gho|Vista desc|32\xce\xbb\r\n"
    "Evil|http://srv.test/d.jpg|http://srv.test/d.gho|1G|e|X86|..\\..\\Windows\\x.gho|d|b\r\n";

// The labels that belong to the download view and must be hidden again when the page is restored.
// The progress bar and the header picture are not among them because they stay visible.
const Lines kViewLabels = {"Label33", "Label34", "Label35", "Label36", "Label37", "Label38",
                           "Label32", "Label40", "Label41", "Label42", "Label43", "Label44"};

// A control's number comes from the entry's line in the catalogue, but its position comes from its
// place in the list. The empty third line uses up 203 without leaving a gap, so Vista is 204 and
// sits in row 2. The separators are named after the row instead, from h0 on.
TEST(CatalogueList, RowsHaveTheirNamesGeometryAndLooks) {
    WizardMachine pc;
    pc.Serve(kCatalogue, "\xff\xd8 not really a picture");
    pc.RunChecks();
    ASSERT_EQ(pc.main.catalogueEntries().size(), 4u);
    const struct {
        int number;
        int row;
    } rows[] = {{201, 0}, {202, 1}, {204, 2}, {205, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.number);
        const std::string n = std::to_string(r.number);
        // Rows are 64 pixels apart. For 204 in row 2 the offset is 128, so its picture starts at
        // 136 and the line below it is at 196.
        const int t = 64 * r.row;
        EXPECT_EQ(pc.main.at("syspic" + n).bounds, (ui::Rect{8, 8 + t, 81, 57}));
        EXPECT_TRUE(pc.main.at("syspic" + n).stretch);
        EXPECT_EQ(pc.main.at("sysnames" + n).bounds, (ui::Rect{104, 16 + t, 300, 16}));
        EXPECT_EQ(pc.main.at("css" + n).bounds, (ui::Rect{104, 42 + t, 300, 16}));
        EXPECT_EQ(pc.main.at("csstt" + n).bounds, (ui::Rect{460, 16 + t, 121, 16}));
        EXPECT_EQ(pc.main.at("dxssiz" + n).bounds, (ui::Rect{460, 42 + t, 121, 16}));
        EXPECT_EQ(pc.main.at("dnwsyss" + n).bounds, (ui::Rect{636, 22 + t, 88, 33}));
        // The label has the same rectangle as the button picture and lies above it, so the mouse
        // and the clicks reach the label while the picture below is what changes on hover.
        EXPECT_EQ(pc.main.at("azxtla" + n).bounds, (ui::Rect{636, 22 + t, 88, 33}));
        EXPECT_EQ(pc.main.at("h" + std::to_string(r.row)).bounds, (ui::Rect{8, 68 + t, 710, 2}));
        EXPECT_EQ(pc.main.at("h" + std::to_string(r.row)).kind, ui::ControlKind::Bevel);
        EXPECT_EQ(pc.main.at("azxtla" + n).cursor, ui::Cursor::Hand);
        EXPECT_TRUE(pc.main.at("sysnames" + n).readOnly);
        EXPECT_FALSE(pc.main.at("sysnames" + n).border);
    }
    const ui::Control& title = pc.main.at("sysnames201");
    EXPECT_EQ(title.caption, "Win7");
    EXPECT_TRUE(title.font.bold);
    EXPECT_EQ(title.font.height, 13);
    EXPECT_EQ(title.textColour, 16422723u);
    EXPECT_EQ(pc.main.at("css201").caption, "Win7 desc");
    EXPECT_EQ(pc.main.at("css201").textColour, ui::kBlack);
    EXPECT_EQ(pc.main.at("csstt201").caption, "3.2G");
    EXPECT_EQ(pc.main.at("dxssiz201").caption, "64位") << "code page 936 from the server, UTF-8 inside";
    EXPECT_EQ(pc.main.at("syspic201").hint, "Win7 desc");
    EXPECT_EQ(pc.main.at("syspic201").pixels, nullptr) << "bytes that are no JPEG leave the picture empty";
    EXPECT_EQ(pc.main.at("dnwsyss201").picture, pc.main.at("Image66").picture);
    EXPECT_FALSE(pc.main.at("ScrollBox6").visible) << "the cover is gone";

    // The order of creation: the label lies above its picture.
    const auto& all = pc.main.controls();
    // controls() lists the controls in the order they were made, so a smaller index means created
    // earlier. A name that is not found gives the list's size, which as the first operand of the
    // comparisons below makes them fail.
    const auto index = [&all](const std::string& name) {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].name == name) return i;
        return all.size();
    };
    EXPECT_LT(index("dnwsyss202"), index("azxtla202"));
    // h1 belongs to the second row, the same row as number 202, so a row's separator is made after
    // its button.
    EXPECT_LT(index("azxtla202"), index("h1"));

    // Hover changes only that row's picture.
    pc.main.MouseMove("azxtla202");
    EXPECT_EQ(pc.main.at("dnwsyss202").picture, pc.main.at("Image67").picture);
    EXPECT_EQ(pc.main.at("dnwsyss201").picture, pc.main.at("Image66").picture);
    pc.main.MouseLeave("azxtla202");
    EXPECT_EQ(pc.main.at("dnwsyss202").picture, pc.main.at("Image66").picture);
}

// A picture is decoration only: when it cannot be fetched the row is still built with its texts,
// and its button still starts a download.
TEST(CatalogueList, APictureThatFailsLeavesAnEmptyPictureAndAWorkingRow) {
    WizardMachine pc;
    pc.Serve(kCatalogue);  // every picture answers 404
    pc.RunChecks();
    EXPECT_EQ(pc.main.at("syspic201").pixels, nullptr);
    EXPECT_EQ(pc.main.at("sysnames201").caption, "Win7");
    pc.Script({"4 100 100 1 0"});
    pc.main.Click("azxtla201");
    EXPECT_EQ(pc.EngineCalls().at(0), "init");
}

// 204 has NO in place of an address. 205 has an address, but its file name climbs out of the
// download folder with "..", so the two are refused for different reasons and with different
// texts.
TEST(CatalogueList, EntriesThatCannotBeDownloadedAreRefusedOnClick) {
    const struct {
        const char* button;
        const char* text;
    } cases[] = {
        {"azxtla204", "提示：此系统暂时不能下载，请选择别的系统！"},
        {"azxtla205", "错误：此系统的文件名无效，请选择别的系统！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        WizardMachine pc;
        pc.Serve(kCatalogue);
        pc.RunChecks();
        pc.Script({"4 100 100 1 0"});
        // The flag is set beforehand, so that finding 0 afterwards proves that the refusal itself
        // clears it.
        pc.state.DownloadInProgress = 1;
        pc.ClearEvents();
        pc.main.Click(c.button);
        EXPECT_EQ(pc.EventLines("message information "), Lines{std::string("信息: ") + c.text});
        EXPECT_EQ(pc.state.DownloadInProgress, 0);
        EXPECT_TRUE(pc.EngineCalls().empty()) << "nothing downloaded";
        EXPECT_TRUE(pc.main.at("ScrollBox5").visible);
        EXPECT_FALSE(pc.main.at("ScrollBox7").visible);
    }
}

// A size from 1024000000000 bytes on has no text: the label goes empty instead of keeping the
// size the previous poll showed.
TEST(DownloadPage, ASizeWithoutATextEmptiesItsLabel) {
    WizardMachine pc;
    pc.Serve(kCatalogue);
    pc.RunChecks();
    // The first poll has sizes with a text: 500000000 / 1048576 gives 476.84 and 1000000 / 1048576
    // gives 0.95. The second is exactly at the limit, and the third ends the task.
    pc.Script({"2 500000000 1000000 0.01 1048576", "2 1024000000000 1024000000000 0.5 1048576", "1 0 0 0 0"});
    std::vector<Lines> seen;
    // Click returns only when the download is over, so the labels have to be sampled from inside
    // it, each time the wait lets window messages through.
    pc.sim().processes().onPump = [&] {
        seen.push_back({pc.main.at("Label41").caption, pc.main.at("Label43").caption});
    };
    pc.main.Click("azxtla201");
    pc.sim().processes().onPump = nullptr;
    const auto shown = std::find(seen.begin(), seen.end(), Lines{"476.84MB", "0.95MB"});
    ASSERT_NE(shown, seen.end());
    // The search starts at the sample with the first sizes, not at the beginning: labels that were
    // empty before the first poll would otherwise satisfy it.
    EXPECT_NE(std::find(shown, seen.end(), Lines{"", ""}), seen.end()) << "the labels empty, not the stale sizes";
}

// Follows a whole download through one click: the polls, the engine's calls in order, the texts
// after each poll, the restored page and the staging on the install page.
TEST(DownloadPage, PollsOnceASecondShowsItsTextsAndHandsOver) {
    WizardMachine pc;
    pc.Serve(kCatalogue);
    pc.RunChecks();
    // A step holds the state, the full size, the bytes received, the fraction done and the speed
    // in bytes a second. State 2 is a running task, 4 a finished one and 1, used in other tests, a
    // failed one. The values sit on both sides of the limits where the units change.
    pc.Script({"2 0 0 0 0", "2 1023999999 512000000 0.5 1048576", "2 1024000000 1000000000 0.97659 1048577",
               "4 1024000000 1024000000 1 0"});
    std::vector<Lines> seen;
    bool flaggedWhilePolling = false;
    pc.sim().processes().onPump = [&] {
        if (pc.main.at("Label33").visible && pc.state.DownloadInProgress == 1) flaggedWhilePolling = true;
        seen.push_back({pc.main.at("Label41").caption, pc.main.at("Label42").caption, pc.main.at("Label43").caption,
                        pc.main.at("Label44").caption});
    };
    pc.ClearEvents();
    // The clock is the simulated one, so the seconds between the polls cost no real time and the
    // limits below do not depend on how fast the tests run.
    const uint32_t before = pc.platform().clock.TickCount();
    pc.main.Click("azxtla201");
    const uint32_t elapsed = pc.platform().clock.TickCount() - before;
    pc.sim().processes().onPump = nullptr;

    EXPECT_TRUE(flaggedWhilePolling) << "the tray animates while the task runs";
    EXPECT_GE(elapsed, 4000u) << "four polls, a second apart";
    EXPECT_LT(elapsed, 5000u);
    // Four steps give four polls, and the fifth query reads the final status once the loop has
    // ended. The create line also shows the address and the file name in lower case, although the
    // catalogue has them in capitals.
    EXPECT_EQ(pc.EngineCalls(), (Lines{"init", "create http://srv.test/a.gho a.gho " + pc.state.SystemDir, "start 7",
                                       "query", "query", "query", "query", "query", "uninit"}));
    // Texts as the polls left them: the last poll's, then the final status.
    const Lines afterThirdPoll = {"0.95GB", "1.00MB/S", "953.67MB", "97.66%"};
    // 1024000000 bytes is the first size shown in GB: divided by 1073741824 it gives 0.95. The
    // received 1000000000 bytes stay in MB as 953.67, a speed of 1048577 has just passed into MB,
    // and 0.97659 rounds to 97.66%. The four texts must come from one sample, so they belong to
    // the same poll.
    EXPECT_NE(std::find(seen.begin(), seen.end(), afterThirdPoll), seen.end());
    const Lines afterSecondPoll = {"976.56MB", "1024KB/S", "488.28MB", "50.00%"};
    // One byte less than the limit is still in MB: 1023999999 / 1048576 gives 976.56. A speed of
    // exactly 1048576 is still shown as 1024KB.
    EXPECT_NE(std::find(seen.begin(), seen.end(), afterSecondPoll), seen.end());
    EXPECT_EQ(pc.main.at("Label33").caption, "提示:系统下载完成！");
    // The closing line (nine 15-pixel characters and a colon) takes the file name's place,
    // and stops before the save path's caption.
    EXPECT_GE(pc.main.at("Label33").bounds.width, 9 * 15 + 8);
    EXPECT_LE(pc.main.at("Label33").bounds.left + pc.main.at("Label33").bounds.width, pc.main.at("Label34").bounds.left);
    EXPECT_EQ(pc.main.at("Label44").caption, "100.00%");
    EXPECT_EQ(pc.main.at("ProgressBar2").position, 100);
    EXPECT_EQ(pc.main.at("Label40").caption, pc.state.SystemDir + "\\a.gho");
    EXPECT_EQ(pc.main.SelectedImageFile, "a.gho");
    EXPECT_EQ(pc.state.DownloadInProgress, 0);
    EXPECT_TRUE(pc.main.at("Label4").enabled && pc.main.at("Label5").enabled);

    // Restored: the view's labels hidden, the bar and header kept, the list and tabs back.
    for (const auto& name : kViewLabels) EXPECT_FALSE(pc.Visible(name)) << name;
    for (const char* name : {"ProgressBar2", "Image65", "ScrollBox5", "Label4", "Label5"})
        EXPECT_TRUE(pc.Visible(name)) << name;
    EXPECT_FALSE(pc.Visible("WebBrowser1"));
    EXPECT_EQ(pc.EventLines("screen-saver "), (Lines{"off", "on"}));
    // The second value is the first without its two low bits, so what was requested for the time
    // of the download is withdrawn at its end.
    EXPECT_EQ(pc.EventLines("execution-state "), (Lines{"0x80000003", "0x80000000"}));
    const Lines calls = pc.TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "navigate TForm1.WebBrowser1 http://srv.test/soft/111/ad"),
              calls.end());

    // Handed over: the install page staged the downloaded image.
    EXPECT_TRUE(pc.main.at("ScrollBox7").visible);
    EXPECT_EQ(pc.main.StageFailed, 0);
    EXPECT_TRUE(pc.main.at("Timer3").enabled) << "the countdown runs";
    // Staging puts this file on drive C, so the tests take its presence or absence as the sign of
    // whether an image was handed over for installation.
    EXPECT_TRUE(pc.Exists("C:\\Ghost.ba_"));

    pc.ClearEvents();
    pc.main.Click("Label40");
    // The label shows the path of the file, but a click on it opens the folder that holds it.
    EXPECT_EQ(pc.EventLines("open "), Lines{pc.state.SystemDir});
}

// Both answers lead to the install page with the same file name. Yes replaces the file through the
// engine, while No never calls the engine and stages the file that was already there.
TEST(DownloadPage, TheOverwriteQuestionBothWays) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        WizardMachine pc;
        pc.Serve(kCatalogue);
        pc.RunChecks();
        pc.Write(pc.state.SystemDir + "\\a.gho", "old image");
        pc.Script({"4 100 100 1 0"});
        // The answer has to be queued before the click, since the question is asked and answered
        // while Click is still running.
        pc.sim().dialogs().ScriptAnswer(yes ? DialogAnswer::Yes : DialogAnswer::No);
        pc.ClearEvents();
        pc.main.Click("azxtla201");
        const std::string path = pc.state.SystemDir + "\\a.gho";
        const std::string question = "question question 信息: 文件" + path +
                                     "已存在！\n\r\n\r是否覆盖文件，选择“是”将重新下载，反之则使用当前文件！ -> " +
                                     (yes ? "yes" : "no");
        EXPECT_NE(pc.Events().find(question), std::string::npos) << pc.Events();
        EXPECT_EQ(pc.Read(path), yes ? "downloaded image" : "old image");
        EXPECT_EQ(pc.EngineCalls().empty(), !yes);
        EXPECT_EQ(pc.main.SelectedImageFile, "a.gho");
        EXPECT_TRUE(pc.main.at("ScrollBox7").visible);
        EXPECT_TRUE(pc.Exists("C:\\Ghost.ba_")) << "staged with the file there";
    }
}

// None of these failures stops the hand-over: the install page opens each time, but without an
// image there is nothing to stage. That differs from a damaged image or a quit, after which the
// page stays on the list.
TEST(DownloadPage, FailuresEndTheTaskAndStillHandOver) {
    const struct {
        const char* name;
        int init;
        uint32_t task;
        Lines steps;
        const char* status;
        Lines calls;
        Lines messages;
    } cases[] = {
        {"the engine does not start", 0, 7, {"4 1 1 1 0"}, "正在下载：", {"init"}, {"信息: 错误：程序库文件加载失败！"}},
        {"the task fails",
         1,
         7,
         {"2 0 0 0 0", "1 0 0 0 0"},
         "错误:系统下载出错！",
         {"init", "create", "start 7", "query", "query", "query", "uninit"},
         {}},
        // 0 is no task: never started nor asked about.
        {"the engine makes no task", 1, 0, {"4 1 1 1 0"}, "错误:系统下载出错！", {"init", "create", "uninit"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardMachine pc;
        pc.Serve(kCatalogue);
        pc.RunChecks();
        pc.Script(c.steps, c.init, false, c.task);
        pc.ClearEvents();
        pc.main.Click("azxtla201");
        Lines calls = pc.EngineCalls();
        // The create line is cut to its first word because its address and folder are already
        // checked in the polling test; here only the order of the calls matters. In the failed
        // task the three queries are two polls and the final status.
        for (auto& line : calls)
            if (line.rfind("create", 0) == 0) line = "create";
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(pc.main.at("Label33").caption, c.status);
        EXPECT_EQ(pc.EventLines("message information "), c.messages);
        EXPECT_EQ(pc.state.DownloadInProgress, 0);
        EXPECT_TRUE(pc.main.at("Label4").enabled);
        EXPECT_TRUE(pc.main.at("ScrollBox7").visible) << "handed over all the same";
        EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_")) << "no image, nothing staged";
    }
}

// The scripted task keeps running and never reaches a finished or failed state, so only the quit
// can end the poll. The engine is still closed and the list page put back, but the flag and the
// tabs stay as they were during the download.
TEST(DownloadPage, QuittingDuringADownloadStopsThePollAndLeavesTheTabsDisabled) {
    WizardMachine pc;
    pc.Serve(kCatalogue);
    pc.RunChecks();
    pc.Script({"2 1000 10 0.01 100"}, 1, false);
    int pumps = 0;
    pc.sim().processes().onPump = [&] {
        // Compared for equality, so the close button is clicked just once, however many pumps
        // follow. The click runs inside the download's own wait, as a user's click on the window
        // would.
        if (++pumps == 2000) {
            pc.sim().dialogs().ScriptAnswer(DialogAnswer::Yes);
            pc.main.Click("Label2");  // the close button: asks, and the user confirms
        }
    };
    pc.main.Click("azxtla201");
    pc.sim().processes().onPump = nullptr;
    EXPECT_EQ(pc.state.QuitRequested, 1);
    // The final status is not a finished one, so a quit in the middle of a download ends with the
    // text of a failed download.
    EXPECT_EQ(pc.main.at("Label33").caption, "错误:系统下载出错！");
    EXPECT_EQ(pc.state.DownloadInProgress, 1) << "left as it was";
    EXPECT_FALSE(pc.main.at("Label4").enabled);
    EXPECT_EQ(pc.EngineCalls().back(), "uninit");
    EXPECT_TRUE(pc.Visible("ScrollBox5")) << "the page is restored";
    EXPECT_FALSE(pc.main.at("ScrollBox7").visible) << "no hand-over after a quit";
}

// A quit can also come after the download, while the hash is being worked out. The result of that
// check must then be dropped without a message, and the install page must not open.
TEST(DownloadPage, QuittingWhileTheImageIsCheckedNeverStages) {
    WizardMachine pc;
    // The hash is the right one for the scripted image, so the check itself would let it through
    // and only the quit can keep it from being staged.
    pc.Serve("Win7|http://srv.test/a.jpg|http://srv.test/a.gho|t|e|X64|a.gho|d|b|" + Sha256Hex("downloaded image") +
             "\r\n");
    pc.RunChecks();
    pc.Script({"4 16 16 1 0"});
    bool asked = false;
    pc.sim().processes().onPump = [&] {
        // The download is over (its text says so) and the check of the image runs.
        if (!asked && pc.main.at("Label33").caption == "提示:系统下载完成！") {
            // Set before the click, so that a pump from inside the nested click cannot queue a
            // second answer and click again.
            asked = true;
            pc.sim().dialogs().ScriptAnswer(DialogAnswer::Yes);
            pc.main.Click("Label2");
        }
    };
    pc.main.Click("azxtla201");
    pc.sim().processes().onPump = nullptr;
    ASSERT_TRUE(asked) << "the check let window messages through";
    EXPECT_EQ(pc.state.QuitRequested, 1);
    EXPECT_FALSE(pc.main.at("ScrollBox7").visible);
    EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_")) << "nothing staged after the quit";
    // The prefix stops after "message ", so it covers information and error messages alike.
    EXPECT_TRUE(pc.EventLines("message ").empty());
}

// Deleting is tried for two reasons: to make room for a new download after Yes, and to remove a
// kept file whose hash is wrong after No. Each has its own message, and in both the old file
// stays, nothing is downloaded and nothing is staged.
TEST(DownloadPage, AFileThatCannotBeDeletedIsSaidSoAndNothingIsDownloadedOverIt) {
    const struct {
        const char* name;
        DialogAnswer overwrite;
        std::string hash;
        const char* before;  // the message around the file's path
        const char* after;
    } cases[] = {
        {"overwrite asked for", DialogAnswer::Yes, "", "信息: 错误：文件",
         "无法删除（可能正被其他程序使用），请关闭使用它的程序或手动删除后重试！"},
        {"the kept file is damaged", DialogAnswer::No, Sha256Hex("another image"),
         "信息: 错误：下载的系统镜像校验失败，但文件", "无法删除，请手动删除后重新下载！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardMachine pc;
        // Without a hash the ninth and last separator is left out too, so the line is an entry
        // that carries no hash, not one with an empty field.
        pc.Serve("Win7|http://srv.test/a.jpg|http://srv.test/a.gho|t|e|X64|a.gho|d|b" +
                 (c.hash.empty() ? std::string() : "|" + c.hash) + "\r\n");
        pc.RunChecks();
        const std::string path = pc.state.SystemDir + "\\a.gho";
        pc.Write(path, "old image");
        // Windows refuses to delete a read-only file, as one that another program holds open.
        ASSERT_TRUE(pc.platform().fileOps.SetAttributes(path, kAttrReadOnly));
        pc.Script({"4 16 16 1 0"});
        pc.sim().dialogs().ScriptAnswer(c.overwrite);
        pc.ClearEvents();
        pc.main.Click("azxtla201");
        EXPECT_TRUE(pc.EngineCalls().empty()) << "no download";
        EXPECT_EQ(pc.Read(path), "old image");
        EXPECT_EQ(pc.EventLines("message error "), Lines{c.before + path + c.after});
        EXPECT_FALSE(pc.main.at("ScrollBox7").visible);
        EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_"));
    }
}

// The hash is compared for a file kept from before just as for a fresh download. Only a matching
// image reaches the install page; a damaged one is deleted, even when it was the user's own
// earlier file.
TEST(DownloadPage, AChecksumInTheCatalogueDecidesWhetherTheImageIsInstalled) {
    const std::string good = Sha256Hex("downloaded image");
    const std::string other = Sha256Hex("another image");
    const struct {
        const char* name;
        std::string hash;
        const char* existing;  // a file already there, kept with "No"
        bool installed;
    } cases[] = {
        {"downloaded, matching", good, nullptr, true},
        {"downloaded, damaged", other, nullptr, false},
        {"kept, matching", Sha256Hex("old image"), "old image", true},
        {"kept, damaged", good, "old image", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardMachine pc;
        pc.Serve("Win7|http://srv.test/a.jpg|http://srv.test/a.gho|t|e|X64|a.gho|d|b|" + c.hash + "\r\n");
        pc.RunChecks();
        if (c.existing) pc.Write(pc.state.SystemDir + "\\a.gho", c.existing);
        pc.Script({"4 16 16 1 0"});
        pc.ClearEvents();
        pc.main.Click("azxtla201");
        EXPECT_EQ(pc.main.at("ScrollBox7").visible, c.installed);
        EXPECT_EQ(pc.Exists("C:\\Ghost.ba_"), c.installed);
        // One expectation serves both ends: a matching image must still be there after the
        // hand-over, and a damaged one must be gone so that the next try does not offer it again.
        EXPECT_EQ(pc.Exists(pc.state.SystemDir + "\\a.gho"), c.installed) << "a damaged image is removed";
        const Lines messages = pc.EventLines("message error ");
        if (c.installed)
            EXPECT_TRUE(messages.empty());
        else
            EXPECT_EQ(messages, Lines{"信息: 错误：下载的系统镜像校验失败，文件已删除，请重新下载！"});
        EXPECT_TRUE(pc.Visible("ScrollBox5")) << "the page is restored either way";
    }
}

// With the screen saver already off, the download may switch it off but must not switch it on at
// the end. The polling test covers the other case, where it was on and both events are expected.
TEST(DownloadPage, TheScreenSaverIsPutBackAsItWas) {
    WizardMachine pc;
    pc.sim().power().SetScreenSaverForTest(false);
    pc.Serve(kCatalogue);
    pc.RunChecks();
    pc.Script({"4 1 1 1 0"});
    pc.ClearEvents();
    pc.main.Click("azxtla201");
    EXPECT_EQ(pc.EventLines("screen-saver "), Lines{"off"}) << "it was off before";
}

// TEMP points to drive Q:, which this machine does not have, so the folder for the engine's files
// cannot be created there. The user gets the same message as for an engine that does not start,
// but the install page is not opened.
TEST(DownloadPage, AnEngineFolderThatCannotBeMadeMeansNoEngine) {
    WizardMachine pc(Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                     {"letter": "D", "size_gb": 150, "free_gb": 90}]}])",
                             "", R"(, "environment": {"SystemDrive": "C:", "SystemRoot": "C:\\Windows",
                                                       "TEMP": "Q:\\Temp", "windir": "C:\\Windows"})"));
    pc.Serve(kCatalogue);
    pc.RunChecks();
    pc.ClearEvents();
    pc.main.Click("azxtla201");
    EXPECT_EQ(pc.EventLines("message information "), Lines{"信息: 错误：程序库文件加载失败！"});
    EXPECT_TRUE(pc.Visible("ScrollBox5")) << "the download view never showed";
    EXPECT_FALSE(pc.main.at("ScrollBox7").visible);
}

// The first download leaves the engine's files in the temporary folder and the engine bound. The
// second must use them as they are, start the engine again and begin with fresh texts on the page.
TEST(DownloadPage, ASecondDownloadFindsTheEngineInPlace) {
    WizardMachine pc;
    pc.Serve(kCatalogue);
    pc.RunChecks();
    pc.Script({"4 1 1 1 0"}, 1, false);
    pc.main.Click("azxtla201");
    const auto folder = pc.machine().HostPath("C:\\Temp\\~tmpxunlei\\xldl.dll").value();
    // An unchanged write time after the second download shows that the library was not written
    // again.
    const auto stamp = std::filesystem::last_write_time(folder);
    std::string captionWhileLoading;
    pc.sim().processes().onPump = [&] {
        // Only the first caption seen is kept, the one at the start of the second download, when
        // the previous closing line could still be showing.
        if (captionWhileLoading.empty()) captionWhileLoading = pc.main.at("Label33").caption;
    };
    pc.main.Click("azxtla202");
    pc.sim().processes().onPump = nullptr;
    EXPECT_EQ(captionWhileLoading, "正在下载：") << "not the first download's closing line";
    EXPECT_EQ(std::filesystem::last_write_time(folder), stamp);
    const Lines calls = pc.EngineCalls();
    // EngineCalls covers both downloads here, since nothing clears it in between, so one start for
    // each makes two.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init"), 2) << "the bound engine is started again";
    EXPECT_EQ(pc.main.at("Label33").caption, "提示:系统下载完成！");
}

}  // namespace
}  // namespace qw::test
