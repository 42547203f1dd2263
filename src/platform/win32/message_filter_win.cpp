#include "platform/win32/message_filter_win.h"

namespace qw::win32 {

namespace {
// The hook procedure gets no context of its own; one filter serves the program's thread.
thread_local const std::function<bool(const MSG&)>* currentDrops = nullptr;
}  // namespace

MessageFilter::MessageFilter(std::function<bool(const MSG&)> drops) : drops_(std::move(drops)) {
    if (currentDrops) return;  // one filter a thread
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &MessageFilter::Hook, nullptr, GetCurrentThreadId());
    if (!hook_) return;
    currentDrops = &drops_;
}

MessageFilter::~MessageFilter() {
    if (!hook_) return;
    UnhookWindowsHookEx(hook_);
    currentDrops = nullptr;
}

LRESULT CALLBACK MessageFilter::Hook(int code, WPARAM wParam, LPARAM lParam) {
    // Only messages taken off the queue count; a peek that leaves the message is not a take.
    if (code == HC_ACTION && wParam == PM_REMOVE && currentDrops && *currentDrops) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        try {
            if ((*currentDrops)(*msg)) msg->message = WM_NULL;
        } catch (...) {
            // Nothing may unwind into the system's code; the message passes.
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace qw::win32
