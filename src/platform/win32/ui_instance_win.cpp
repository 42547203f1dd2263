#include "platform/win32/ui_instance_win.h"

#include "platform/win32/main_window.h"
#include "ui/single_instance.h"

namespace qw::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QingweiApplication";

}  // namespace

struct InstanceGuard::Window {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

InstanceGuard::InstanceGuard(HINSTANCE instance) {
    message_ = RegisterClipboardFormatA(ui::kSingleInstanceId);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Window::Proc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        // Hidden and without a task bar button, but top-level, so that broadcasts reach it.
        window_ =
            CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    lock_ = CreateMutexA(nullptr, FALSE, ui::kSingleInstanceId);
    // A lock that can neither be opened nor created leaves this copy running as the first.
    secondCopy_ = lock_ && GetLastError() == ERROR_ALREADY_EXISTS;
}

InstanceGuard::~InstanceGuard() { Release(); }

void InstanceGuard::Release() {
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (lock_) {
        CloseHandle(lock_);
        lock_ = nullptr;
    }
}

void InstanceGuard::AskFirstCopy() {
    if (!message_ || !window_) return;
    // This copy was just started by the user and may pass the right to come to the front on.
    AllowSetForegroundWindow(ASFW_ANY);
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageW(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients, message_, ui::kInstanceQuery,
                            reinterpret_cast<LPARAM>(window_));
}

void InstanceGuard::React(const ui::InstanceReaction& r) {
    if (r.clickRestoreButton && main_) PostMessageW(main_, MainWindow::kRestoreButtonClick, 0, 0);
    if (r.answerTo)
        // The answer names the main window: that is the window the asking copy brings forward.
        PostMessageW(reinterpret_cast<HWND>(r.answerTo), message_, ui::kInstanceAnswer,
                     reinterpret_cast<LPARAM>(main_));
    if (r.bringForward) {
        HWND first = reinterpret_cast<HWND>(r.bringForward);
        if (IsIconic(first))
            OpenIcon(first);
        else
            SetForegroundWindow(first);
    }
    if (r.terminate) PostQuitMessage(0);
}

LRESULT CALLBACK InstanceGuard::Window::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || message != self->message_ || message == 0) return DefWindowProcW(hwnd, message, wParam, lParam);

    // Nothing may unwind into the system's code that called us.
    try {
        self->React(ui::ReactToInstanceMessage(wParam, static_cast<uintptr_t>(lParam)));
    } catch (...) {
    }
    return 0;
}

}  // namespace qw::win32
