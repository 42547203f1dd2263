#include "platform/win32/main_window.h"

#include <windowsx.h>

#include <utility>

#include "resource_ids.h"

namespace qw::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QingweiMainWindow";
constexpr UINT kMoveByCaption = 0xF012;  // SC_MOVE + HTCAPTION: the system drags the window

constexpr int kHeaderHeight = 96;
constexpr int kFooterHeight = 36;
constexpr RECT kCloseButton = {MainWindow::kWidth - 46, 0, MainWindow::kWidth, 32};

constexpr COLORREF kHeaderTop = RGB(0x2f, 0xae, 0x6b);
constexpr COLORREF kHeaderBottom = RGB(0x1b, 0x84, 0x4c);
constexpr COLORREF kBodyTop = RGB(0xf7, 0xfb, 0xf8);
constexpr COLORREF kBodyBottom = RGB(0xe9, 0xf2, 0xec);
constexpr COLORREF kFooter = RGB(0xe2, 0xec, 0xe5);
constexpr COLORREF kFooterRule = RGB(0xc8, 0xda, 0xce);
constexpr COLORREF kFooterText = RGB(0x44, 0x56, 0x4b);
constexpr COLORREF kCloseHot = RGB(0xe8, 0x11, 0x23);
constexpr COLORREF kClosePressed = RGB(0xb0, 0x0c, 0x1a);

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

BYTE Mix(BYTE a, BYTE b, int step, int steps) { return static_cast<BYTE>(a + (b - a) * step / steps); }

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    const GdiObject brush(CreateSolidBrush(color));
    FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
}

// A vertical gradient drawn line by line; cheap at this size and needs no extra library.
void FillVertical(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    const int steps = r.bottom - r.top;
    for (int y = 0; y < steps; ++y) {
        const COLORREF c = RGB(Mix(GetRValue(top), GetRValue(bottom), y, steps),
                               Mix(GetGValue(top), GetGValue(bottom), y, steps),
                               Mix(GetBValue(top), GetBValue(bottom), y, steps));
        FillSolid(dc, RECT{r.left, r.top + y, r.right, r.top + y + 1}, c);
    }
}

// 宋体 under its registered name, which every Chinese Windows has.
GdiObject MakeSongFont(int pixels, int weight) {
    return GdiObject(CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"SimSun"));
}

void DrawText(HDC dc, HGDIOBJ font, COLORREF color, const std::wstring& text, RECT r, UINT format) {
    const SelectScope selected(dc, font);
    SetTextColor(dc, color);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_NOPREFIX | DT_SINGLELINE);
}

void DrawCross(HDC dc, const RECT& r, COLORREF color) {
    const GdiObject pen(CreatePen(PS_SOLID, 2, color));
    const SelectScope selected(dc, pen.get());
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, h = 6;
    MoveToEx(dc, cx - h, cy - h, nullptr);
    LineTo(dc, cx + h + 1, cy + h + 1);
    MoveToEx(dc, cx + h, cy - h, nullptr);
    LineTo(dc, cx - h - 1, cy + h + 1);
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DROPSHADOW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Shared icons belong to the system's cache and are never destroyed by us.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(QW_IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(QW_IDI_APP), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_SHARED));
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, MainWindowTexts texts)
    : instance_(instance),
      texts_(std::move(texts)),
      titleFont_(MakeSongFont(22, FW_BOLD)),
      labelFont_(MakeSongFont(12, FW_NORMAL)) {}

bool MainWindow::Show(int showCommand) {
    if (!RegisterWindowClass(instance_, &MainWindow::Proc)) return false;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    // Borderless, but with a system menu and minimize box so the task bar button works.
    hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, texts_.title.c_str(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX,
                            x, y, kWidth, kHeight, nullptr, nullptr, instance_, this);
    if (!hwnd_) return false;
    ShowWindow(hwnd_, showCommand);
    UpdateWindow(hwnd_);
    return true;
}

LRESULT CALLBACK MainWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Nothing may unwind into the system's code that called us.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(at);
            return 0;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return 0;
        case WM_LBUTTONDOWN:
            OnLeftButtonDown(at);
            return 0;
        case WM_LBUTTONUP:
            OnLeftButtonUp(at);
            return 0;
        case WM_CAPTURECHANGED:
            closePressed_ = false;
            return 0;
        case WM_DESTROY:
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

void MainWindow::OnPaint() {
    const PaintScope paint(hwnd_);
    // Drawn off screen and copied in one go, so nothing flickers.
    const MemoryDc memory(CreateCompatibleDC(paint.dc()));
    const GdiObject bitmap(CreateCompatibleBitmap(paint.dc(), kWidth, kHeight));
    if (!memory || !bitmap) return;
    const SelectScope selected(memory.get(), bitmap.get());
    Paint(memory.get());
    BitBlt(paint.dc(), 0, 0, kWidth, kHeight, memory.get(), 0, 0, SRCCOPY);
}

void MainWindow::Paint(HDC dc) const {
    SetBkMode(dc, TRANSPARENT);
    FillVertical(dc, RECT{0, 0, kWidth, kHeaderHeight}, kHeaderTop, kHeaderBottom);
    FillVertical(dc, RECT{0, kHeaderHeight, kWidth, kHeight - kFooterHeight}, kBodyTop, kBodyBottom);
    FillSolid(dc, RECT{0, kHeight - kFooterHeight, kWidth, kHeight}, kFooter);
    FillSolid(dc, RECT{0, kHeight - kFooterHeight, kWidth, kHeight - kFooterHeight + 1}, kFooterRule);

    const Icon icon(static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(QW_IDI_APP), IMAGE_ICON, 48, 48, 0)));
    if (icon) DrawIconEx(dc, 24, (kHeaderHeight - 48) / 2, icon.get(), 48, 48, 0, nullptr, DI_NORMAL);
    DrawText(dc, titleFont_.get(), RGB(0xff, 0xff, 0xff), texts_.title, RECT{86, 0, 600, kHeaderHeight},
             DT_LEFT | DT_VCENTER);
    DrawText(dc, labelFont_.get(), kFooterText, texts_.versionLabel,
             RECT{16, kHeight - kFooterHeight, 400, kHeight}, DT_LEFT | DT_VCENTER);

    if (closeHot_) FillSolid(dc, kCloseButton, closePressed_ ? kClosePressed : kCloseHot);
    DrawCross(dc, kCloseButton, RGB(0xff, 0xff, 0xff));
}

void MainWindow::SetCloseHot(bool hot) {
    if (hot == closeHot_) return;
    closeHot_ = hot;
    InvalidateRect(hwnd_, &kCloseButton, FALSE);
}

void MainWindow::OnMouseMove(POINT at) {
    if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    SetCloseHot(Inside(kCloseButton, at));
}

void MainWindow::OnMouseLeave() {
    trackingLeave_ = false;
    SetCloseHot(false);
}

void MainWindow::OnLeftButtonDown(POINT at) {
    if (Inside(kCloseButton, at)) {
        closePressed_ = true;
        SetCapture(hwnd_);
        InvalidateRect(hwnd_, &kCloseButton, FALSE);
        return;
    }
    // The background drags the window: hand the click to the system as a caption drag.
    ReleaseCapture();
    SendMessageW(hwnd_, WM_SYSCOMMAND, kMoveByCaption, 0);
}

void MainWindow::OnLeftButtonUp(POINT at) {
    if (!closePressed_) return;
    ReleaseCapture();  // WM_CAPTURECHANGED clears closePressed_
    InvalidateRect(hwnd_, &kCloseButton, FALSE);
    // The close question and the tray come with the pages; for now the button closes.
    if (Inside(kCloseButton, at)) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

int RunMessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) return 1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace qw::win32
