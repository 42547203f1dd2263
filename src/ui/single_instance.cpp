#include "ui/single_instance.h"

namespace qw::ui {

InstanceReaction ReactToInstanceMessage(uintptr_t code, uintptr_t window) {
    InstanceReaction r;
    if (code == kInstanceQuery) {
        r.clickRestoreButton = true;
        // Posting to window 0 would land in this copy's own queue; a query without a sender
        // still shows the window but goes unanswered.
        r.answerTo = window;
    } else if (code == kInstanceAnswer && window != 0) {
        r.bringForward = window;
        r.terminate = true;
    }
    return r;
}

}  // namespace qw::ui
