#pragma once
// One filter for every message this thread takes from its queue, whichever loop takes it:
// the main loop, the dialog's loop, the pumps of the tool waits and of Delay, and the
// system's own loops (message boxes, menus). It rides on a WH_GETMESSAGE hook, so no loop
// has to remember to call it. A message the filter drops becomes WM_NULL, which every
// window ignores.
#include <windows.h>

#include <functional>

namespace qw::win32 {

class MessageFilter {
public:
    // `drops` answers true for a message that must never be delivered.
    explicit MessageFilter(std::function<bool(const MSG&)> drops);
    ~MessageFilter();
    MessageFilter(const MessageFilter&) = delete;
    MessageFilter& operator=(const MessageFilter&) = delete;

    bool installed() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    std::function<bool(const MSG&)> drops_;
    HHOOK hook_ = nullptr;
};

}  // namespace qw::win32
