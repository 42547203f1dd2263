// The single-instance guard's handler: what each message code makes the program do.
#include "ui/single_instance.h"

#include <gtest/gtest.h>

namespace qw::ui {
namespace {

// Code 2 asks and code 1 answers. A query always clicks the restore button, even when it names no
// window to answer to. An answer ends the program only if it names a window to bring forward; with
// window 0 the program keeps running.
TEST(SingleInstance, EachCodeHasItsReaction) {
    struct Case {
        const char* what;
        uintptr_t code;
        uintptr_t window;
        bool clickRestoreButton;
        uintptr_t answerTo;
        uintptr_t bringForward;
        bool terminate;
    };
    const Case cases[] = {
        {"query from a second copy", 2, 0x1234, true, 0x1234, 0, false},
        {"query naming no window", 2, 0, true, 0, 0, false},
        {"answer from the first copy", 1, 0x5678, false, 0, 0x5678, true},
        {"answer naming no window", 1, 0, false, 0, 0, false},
        {"unknown code", 3, 0x1234, false, 0, 0, false},
        {"code 0", 0, 0x1234, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reaction is returned as data, so it can be checked here without a second process.
        const InstanceReaction r = ReactToInstanceMessage(c.code, c.window);
        EXPECT_EQ(r.clickRestoreButton, c.clickRestoreButton);
        EXPECT_EQ(r.answerTo, c.answerTo);
        EXPECT_EQ(r.bringForward, c.bringForward);
        EXPECT_EQ(r.terminate, c.terminate);
    }
}

}  // namespace
}  // namespace qw::ui
