#include "platform/win32/ui_form_window_win.h"

#include <windowsx.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/run_state.h"
#include "platform/win32/codec_win.h"
#include "resource_ids.h"

namespace qw::win32 {

namespace {

constexpr UINT kMoveByCaption = 0xF012;  // SC_MOVE + HTCAPTION: the system drags the window
// A timer's id is this plus the control's index in the form: the control at index 3 gets 103, and
// WM_TIMER subtracts again. The order of the controls must therefore not change while timers run.
constexpr UINT_PTR kFirstTimerId = 100;
constexpr UINT_PTR kFirstEditId = 1000;

// A null window gives false; activation messages carry null when the other window belongs to
// another process.
bool BelongsToThisProcess(HWND window) {
    DWORD process = 0;
    return window && GetWindowThreadProcessId(window, &process) && process == GetCurrentProcessId();
}

RECT ToRect(const ui::Rect& r) { return RECT{r.left, r.top, r.right(), r.bottom()}; }

bool Overlaps(const RECT& a, const RECT& b) {
    RECT both;
    return IntersectRect(&both, &a, &b) != FALSE;
}

// A picture received at run time, stretched over `full` and painted within `clip`.
void DrawPixels(HDC dc, const RgbPicture& picture, const RECT& full, const RECT& clip) {
    if (picture.width <= 0 || picture.height <= 0) return;
    const size_t row = static_cast<size_t>(picture.width) * 3;
    // Rounds up to a multiple of 4: a width of 5 gives a row of 15 bytes and a stride of 16, a
    // width of 4 gives 12 for both and needs no copy.
    const size_t stride = (row + 3) & ~size_t{3};  // DIB rows are whole DWORDs
    // A picture with fewer bytes than its size calls for is not drawn, since StretchDIBits would
    // read past the end of the buffer.
    if (picture.pixels.size() < row * static_cast<size_t>(picture.height)) return;
    std::vector<uint8_t> padded;
    const uint8_t* bits = picture.pixels.data();
    if (stride != row) {
        padded.assign(stride * static_cast<size_t>(picture.height), 0);
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(picture.pixels.data() + row * static_cast<size_t>(y), row,
                        padded.data() + stride * static_cast<size_t>(y));
        bits = padded.data();
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Clip region, stretch mode and brush origin all change below; restoring the DC keeps them
    // from affecting the controls painted next.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetStretchBltMode(dc, HALFTONE);
    // Windows asks for the brush origin to be set again after HALFTONE is chosen, or the brush
    // pattern may be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, full.left, full.top, full.right - full.left, full.bottom - full.top, 0, 0, picture.width,
                  picture.height, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    RestoreDC(dc, saved);
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
    const GdiObject brush(CreateSolidBrush(colour));
    FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
}

UINT AlignmentFlag(ui::Alignment a) {
    switch (a) {
        case ui::Alignment::Center:
            return DT_CENTER;
        case ui::Alignment::Right:
            return DT_RIGHT;
        case ui::Alignment::Left:
            break;
    }
    return DT_LEFT;
}

void ShowError(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text.c_str(), Utf8ToWide(kProductTitle).c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace

FormWindow::FormWindow(HINSTANCE instance, ui::Form& form, Skin& skin)
    : instance_(instance), form_(form), skin_(skin) {}

// Panes go first, while their host windows still exist: destroying the parent would destroy those
// as well. Clearing the user data then makes Proc send the remaining messages to DefWindowProcW
// instead of an object that is half destroyed.
FormWindow::~FormWindow() {
    panes_.clear();
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

// Centres by the primary screen: a form 400 wide on a screen of 1920 starts at x = 760. The style
// has no frame, so the window size equals the client size.
bool FormWindow::Create(DWORD extendedStyle, HWND owner) {
    const std::wstring className = L"Qingwei" + Utf8ToWide(form_.name());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &FormWindow::Proc;
    wc.hInstance = instance_;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hIcon = skin_.Icon("APP", GetSystemMetrics(SM_CXICON));
    wc.hIconSm = skin_.Icon("APP", GetSystemMetrics(SM_CXSMICON));
    wc.lpszClassName = className.c_str();
    // A class that is already registered is fine: the name depends on the form's name alone and
    // Proc finds its object per window, so a second window can share it.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    const int w = form_.clientWidth(), h = form_.clientHeight();
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    // Borderless; the system menu and minimise box keep the task bar button's menu working.
    CreateWindowExW(extendedStyle, className.c_str(), Utf8ToWide(form_.caption()).c_str(),
                    WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, x, y, w, h, owner, nullptr, instance_,
                    this);
    // Proc set hwnd_ during WM_NCCREATE, which is why the return value above is not needed. If
    // creation fails after that, WM_NCDESTROY has set it back to null.
    if (!hwnd_) return false;
    Sync();
    return true;
}

// The object pointer travels through CreateWindowExW's last argument and is stored on WM_NCCREATE.
// Messages that arrive earlier, or after WM_NCDESTROY, find no object and get the default
// handling.
LRESULT CALLBACK FormWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Lets the destructor and Sync see that the window is gone, whoever destroyed it.
        self->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Nothing may unwind into the system's code that called us.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The callback or Sync runs after a failed event too, because the event may have changed part of
// the form before it threw. Exceptions from that last step are not caught here; for messages, Proc
// stops them.
void FormWindow::Dispatch(const std::function<void()>& event) {
    try {
        event();
    } catch (const std::exception& e) {
        ShowError(hwnd_, Utf8ToWide(e.what()));
    } catch (...) {
        ShowError(hwnd_, L"未知错误");
    }
    if (afterEvent_)
        afterEvent_();
    else
        Sync();
}

LRESULT FormWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // Signed extraction matters: during capture the mouse can be left of or above the window,
    // giving negative coordinates. The value only means something for the button and move
    // messages.
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // painting covers every pixel
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SETCURSOR:
            // The handle in wParam names the window under the mouse. Comparing it leaves the
            // cursor alone over edit boxes and browser panes, whose own cursors would otherwise be
            // replaced.
            if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd_ && SetCursorForPoint())
                return TRUE;
            break;
        case WM_MOUSEMOVE:
            if (dragUp_)
                DragTo();
            else
                MouseMove(at);
            return 0;
        case WM_MOUSELEAVE:
            MouseLeave();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            ButtonDown(at, message);
            return 0;
        case WM_LBUTTONUP:
            LeftButtonUp(at);
            return 0;
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // Only the button that began the drag ends it. The last DragTo puts the window where
            // the button was released, and losing the capture then clears dragUp_.
            if (dragUp_ == message && GetCapture() == hwnd_) {
                DragTo();
                ReleaseCapture();  // ends the drag
            }
            return 0;
        // Sent when this window releases the capture and also when another window takes it, so an
        // interrupted press gives no click and an interrupted drag does not go on.
        case WM_CAPTURECHANGED:
            pressed_.clear();
            dragUp_ = 0;
            return 0;
        case WM_MOUSEWHEEL: {
            const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            Dispatch([&] { form_.MouseWheel(delta); });
            break;  // not marked handled
        }
        case WM_TIMER: {
            const size_t index = wParam - kFirstTimerId;
            // This check also rejects ids below 100: the unsigned subtraction wraps to a huge
            // index.
            if (index < form_.controls().size()) {
                // A copy, so the name stays valid whatever the event does to the controls.
                const std::string name = form_.controls()[index].name;
                Dispatch([&] { form_.TimerFired(name); });
            }
            return 0;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) == EN_CHANGE)
                for (const auto& [name, edit] : edits_)
                    if (edit == reinterpret_cast<HWND>(lParam)) {
                        wchar_t text[256] = {};
                        GetWindowTextW(edit, text, 256);
                        // Goes to the form directly and not through Dispatch. SetWindowTextW in
                        // SyncChildren raises EN_CHANGE as well, and Dispatch would then start
                        // another Sync inside the running one.
                        form_.EditChanged(name, WideToUtf8(text));
                    }
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:  // read-only edit boxes ask with this one
            for (const auto& [name, edit] : edits_)
                if (edit == reinterpret_cast<HWND>(lParam)) {
                    const HDC dc = reinterpret_cast<HDC>(wParam);
                    SetTextColor(dc, ToColorRef(form_.at(name).textColour));
                    SetBkColor(dc, RGB(255, 255, 255));
                    // The system fills the box's background with the returned brush. A stock brush
                    // never has to be deleted, so nothing leaks although this runs on every
                    // repaint.
                    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
                }
            break;
        case WM_SHOWWINDOW:
            if (wParam) justShown_ = true;
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                // The exchange uses up the flag: only the first activation after showing counts as
                // just shown, and later ones are judged by which process the other window belongs
                // to.
                const auto from = ui::ClassifyActivation(std::exchange(justShown_, false),
                                                         BelongsToThisProcess(reinterpret_cast<HWND>(lParam)));
                Dispatch([&] { form_.Activated(from); });
            }
            break;
        case WM_CLOSE: {
            // Stays false if CloseQuery throws, so an error keeps the window open. Returning 0
            // keeps DefWindowProcW from destroying the window; what closing means is left to
            // Closed.
            bool closes = false;
            Dispatch([&] { closes = form_.CloseQuery(); });
            if (closes) Closed();
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// Safe to call before Create or after the window is gone, when it does nothing. InvalidateRect
// only marks areas, so several calls in a row can end in a single paint.
void FormWindow::Sync() {
    if (!hwnd_) return;
    for (const ui::Rect& r : form_.TakeDamage()) {
        const RECT area = ToRect(r);
        InvalidateRect(hwnd_, &area, FALSE);
    }
    SyncTimers();
    SyncChildren();
}

// Compares the form's wishes with timers_ and acts only on differences. Setting an unchanged timer
// again would restart its countdown, and as this runs after every event, a busy window could keep
// it from ever firing.
void FormWindow::SyncTimers() {
    const auto& controls = form_.controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const ui::Control& c = controls[i];
        if (c.kind != ui::ControlKind::Timer) continue;
        const bool wanted = c.enabled && c.interval > 0;
        const auto running = timers_.find(c.name);
        if (wanted && (running == timers_.end() || running->second != c.interval)) {
            // SetTimer with an id already in use replaces that timer, so a changed interval, say
            // from 1000 to 500, needs no KillTimer first.
            SetTimer(hwnd_, kFirstTimerId + i, static_cast<UINT>(c.interval), nullptr);
            timers_[c.name] = c.interval;
        } else if (!wanted && running != timers_.end()) {
            KillTimer(hwnd_, kFirstTimerId + i);
            timers_.erase(running);
        }
    }
}

RECT FormWindow::ClientRect(const std::string& name) const { return ToRect(form_.ClientBounds(name)); }

void FormWindow::SyncChildren() {
    for (const auto& [name, pane] : panes_) pane->Place(ClientRect(name), form_.IsExposed(name));
    const auto& controls = form_.controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const ui::Control& c = controls[i];
        if (c.kind != ui::ControlKind::Edit) continue;
        // A reference into the map: a new name starts as null, and the handle created below is
        // stored through it. If creation fails it stays null, and the next Sync tries again.
        HWND& edit = edits_[c.name];
        const RECT r = ClientRect(c.name);
        if (!edit) {
            const DWORD style =
                WS_CHILD | ES_AUTOHSCROLL | (c.digitsOnly ? ES_NUMBER : 0) | (c.readOnly ? ES_READONLY : 0);
            edit =
                CreateWindowExW(0, L"EDIT", Utf8ToWide(c.caption).c_str(), style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(kFirstEditId + i), instance_, nullptr);
            if (!edit) continue;
            SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(skin_.Font(c.font)), FALSE);
            if (c.maxLength > 0) SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(c.maxLength), 0);
        }
        wchar_t text[256] = {};
        GetWindowTextW(edit, text, 256);
        // Written only when it differs, since setting the text moves the caret and drops the
        // selection, which would disturb the user's typing after every event.
        if (WideToUtf8(text) != c.caption) SetWindowTextW(edit, Utf8ToWide(c.caption).c_str());
        EnableWindow(edit, c.enabled);
        SetWindowPos(edit, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | (form_.IsExposed(c.name) ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
}

// Ignored before the window exists, because a pane needs a parent. A new pane starts hidden, so it
// is placed and shown according to the form before the page loads.
void FormWindow::Navigate(const std::string& browser, const std::string& url) {
    if (!hwnd_) return;
    auto& pane = panes_[browser];
    if (!pane) {
        const ui::Control& c = form_.at(browser);
        pane = std::make_unique<BrowserPane>(hwnd_, ClientRect(browser), c.noScrollBars);
        pane->Place(ClientRect(browser), form_.IsExposed(browser));
    }
    pane->Navigate(Utf8ToWide(url));
}

// Looks at the panes created so far, so a browser control that was never navigated cannot match.
bool FormWindow::InsidePaneWithoutContextMenu(HWND target) const {
    for (const auto& [name, pane] : panes_)
        if (form_.at(name).noContextMenu && form_.IsShowing(name) && pane->Contains(target)) return true;
    return false;
}

void FormWindow::CentreOn(HWND other) {
    RECT o, self;
    if (!hwnd_ || !GetWindowRect(other, &o) || !GetWindowRect(hwnd_, &self)) return;
    const int w = self.right - self.left, h = self.bottom - self.top;
    // With the other window at 100 and 800 wide, and this one 300 wide, x = 100 + (800 - 300) / 2
    // = 350.
    int x = o.left + ((o.right - o.left) - w) / 2, y = o.top + ((o.bottom - o.top) - h) / 2;
    // The outer max wins: a window wider than the screen gives a negative limit and ends at 0,
    // which keeps its left edge visible. The next line does the same for the top.
    x = std::max(0, std::min(x, GetSystemMetrics(SM_CXSCREEN) - w));
    y = std::max(0, std::min(y, GetSystemMetrics(SM_CYSCREEN) - h));
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::Paint() {
    RECT area{};
    // Must come before the paint scope, since beginning to paint validates the window and the
    // update rectangle would then be empty.
    GetUpdateRect(hwnd_, &area, FALSE);
    const PaintScope paint(hwnd_);
    const int w = form_.clientWidth(), h = form_.clientHeight();
    // Drawn off screen and copied in one go, so nothing flickers.
    if (!bufferDc_) {
        buffer_.reset(CreateCompatibleBitmap(paint.dc(), w, h));
        bufferDc_.reset(CreateCompatibleDC(paint.dc()));
        if (!buffer_ || !bufferDc_) {
            // An empty bufferDc_ is the sign that no buffer is ready, so the next paint tries
            // again.
            bufferDc_.reset();
            return;
        }
        SelectObject(bufferDc_.get(), buffer_.get());
        SetBkMode(bufferDc_.get(), TRANSPARENT);
    }
    HDC dc = bufferDc_.get();
    // The area is rebuilt from the background up at each paint. Controls that reach beyond it may
    // draw outside, which does not matter: only this area is copied, and other parts are redrawn
    // before they are copied.
    FillSolid(dc, area, RGB(255, 255, 255));
    for (const ui::Control* c : form_.PaintOrder())
        if (form_.IsShowing(c->name)) {
            const RECT clip = ToRect(form_.VisibleBounds(c->name));
            if (Overlaps(clip, area)) PaintControl(dc, *c, clip);
        }
    BitBlt(paint.dc(), area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top,
           SRCCOPY);
}

void FormWindow::PaintControl(HDC dc, const ui::Control& c, const RECT& clip) {
    const RECT full = ClientRect(c.name);
    switch (c.kind) {
        case ui::ControlKind::Image:
            if (c.pixels) {
                DrawPixels(dc, *c.pixels, full, clip);
            } else if (!c.picture.empty()) {
                if (c.stretch)
                    (void)skin_.DrawPictureStretched(dc, c.picture, full, clip);
                else
                    (void)skin_.DrawPicture(dc, c.picture, POINT{full.left, full.top}, clip);
            }
            break;
        case ui::ControlKind::ScrollBox:
            FillSolid(dc, clip, ToColorRef(c.background));
            break;
        case ui::ControlKind::Label: {
            if (!c.transparent) FillSolid(dc, clip, ToColorRef(c.background));
            if (c.caption.empty()) break;
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
            SelectObject(dc, skin_.Font(c.font));
            SetTextColor(dc, c.enabled ? ToColorRef(c.textColour) : GetSysColor(COLOR_GRAYTEXT));
            const std::wstring text = Utf8ToWide(c.caption);
            RECT box = full;
            // A name or path longer than its label ends in "…", so a cut-off one never looks whole.
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                      AlignmentFlag(c.alignment) | DT_TOP | DT_NOPREFIX |
                          (c.wordWrap ? DT_WORDBREAK : DT_SINGLELINE) | (c.endEllipsis ? DT_END_ELLIPSIS : 0));
            RestoreDC(dc, saved);
            break;
        }
        case ui::ControlKind::Button: {
            RECT box = full;
            DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH);
            const int saved = SaveDC(dc);
            SelectObject(dc, skin_.Font(c.font));
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            const std::wstring text = Utf8ToWide(c.caption);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            RestoreDC(dc, saved);
            break;
        }
        case ui::ControlKind::ProgressBar: {
            // A smooth bar: a frame, the done part in the skin's green, the rest white.
            FillSolid(dc, clip, RGB(0xcf, 0xe5, 0xd7));
            RECT inner{full.left + 1, full.top + 1, full.right - 1, full.bottom - 1};
            FillSolid(dc, inner, RGB(255, 255, 255));
            if (c.maximum > 0 && c.position > 0) {
                RECT done = inner;
                done.right = inner.left + static_cast<LONG>(static_cast<long long>(inner.right - inner.left) *
                                                            std::min(c.position, c.maximum) / c.maximum);
                FillSolid(dc, done, RGB(0x23, 0xa0, 0x5e));
            }
            break;
        }
        case ui::ControlKind::Bevel: {
            // A sunken line along the top edge.
            FillSolid(dc, RECT{full.left, full.top, full.right, full.top + 1}, GetSysColor(COLOR_BTNSHADOW));
            FillSolid(dc, RECT{full.left, full.top + 1, full.right, full.top + 2}, GetSysColor(COLOR_BTNHIGHLIGHT));
            break;
        }
        case ui::ControlKind::CheckBox: {
            RECT box = full;
            DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (c.checked ? DFCS_CHECKED : 0));
            break;
        }
        default:
            break;
    }
}

// An empty string means that no control is hit; the callers rely on this and never pass an empty
// name to the form as a control.
std::string FormWindow::NameAt(POINT at) const {
    const ui::Control* c = form_.ControlAt(at.x, at.y);
    return c ? c->name : std::string();
}

bool FormWindow::SetCursorForPoint() {
    // WM_SETCURSOR carries no coordinates, so the position is read from the system. False leaves
    // the choice of cursor to DefWindowProcW.
    POINT at;
    if (!GetCursorPos(&at) || !ScreenToClient(hwnd_, &at)) return false;
    const ui::Control* c = form_.ControlAt(at.x, at.y);
    const bool hand = c && c->cursor == ui::Cursor::Hand;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(hand ? 32649 /* IDC_HAND */ : 32512 /* IDC_ARROW */)));
    return true;
}

void FormWindow::MouseMove(POINT at) {
    // Windows sends WM_MOUSELEAVE only on request and once per request, so tracking is asked for
    // again on the first move after each leave.
    if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    const std::string name = NameAt(at);
    if (name != hot_) {
        // hot_ takes its new value before the event runs, so a nested message sees the current
        // state. The old control's leave comes before the new one's move.
        const std::string left = std::exchange(hot_, name);
        if (!left.empty()) Dispatch([&] { form_.MouseLeave(left); });
        ShowHint(name);
    }
    if (!name.empty()) Dispatch([&] { form_.MouseMove(name); });
}

// A control's hint in a tooltip beside the mouse while it rests on the control.
void FormWindow::ShowHint(const std::string& name) {
    const ui::Control* c = name.empty() ? nullptr : form_.find(name);
    const std::wstring text = c ? Utf8ToWide(c->hint) : std::wstring();
    // The tooltip window is created for the first hint that has text; forms without hints never
    // need one.
    if (!tooltip_ && !text.empty()) {
        const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&classes);
        tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                   instance_, nullptr);
        if (!tooltip_) return;
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // With a tracking tool the program decides when and where the tip appears; TTF_ABSOLUTE
        // keeps it exactly at the position given below.
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.hwnd = hwnd_;
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    if (!tooltip_) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The window handle, with an id left at zero, identifies the tool added above; the other
    // fields are not needed to find it.
    tool.hwnd = hwnd_;
    if (text.empty()) {
        SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        return;
    }
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    POINT at;
    GetCursorPos(&at);
    // Set off to the right and below, so the tip does not open under the mouse and take its
    // messages: a mouse at (100, 100) puts it at (112, 120).
    SendMessageW(tooltip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x + 12, at.y + 20));
    SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void FormWindow::MouseLeave() {
    // The request for WM_MOUSELEAVE is used up by now; clearing the flag lets the next MouseMove
    // renew it.
    trackingLeave_ = false;
    const std::string left = std::exchange(hot_, std::string());
    if (!left.empty()) Dispatch([&] { form_.MouseLeave(left); });
    ShowHint("");
}

void FormWindow::ButtonDown(POINT at, UINT message) {
    const std::string name = NameAt(at);
    if (!name.empty() && form_.DragsWindow(name)) {
        if (message == WM_LBUTTONDOWN) {
            // The system drags the window as by its caption until the button is released.
            ReleaseCapture();
            // Returns only when the system's move loop has ended. That loop takes the button's
            // release, so no press is recorded and no click follows.
            SendMessageW(hwnd_, WM_SYSCOMMAND, kMoveByCaption, 0);
            return;
        }
        // The system's drag ends only when the left button goes up: with another button the
        // window would stick to the mouse. That drag follows the mouse here instead.
        RECT window;
        if (!GetWindowRect(hwnd_, &window)) return;
        // Both starting points are in screen coordinates: client coordinates would shift as the
        // window moves under the mouse.
        dragFrom_ = MessagePoint();
        dragWindowFrom_ = POINT{window.left, window.top};
        SetCapture(hwnd_);
        dragUp_ = message == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_MBUTTONUP;
        return;
    }
    if (message != WM_LBUTTONDOWN) return;
    pressed_ = name;
    // Capture brings the release here even when it happens outside the window; without it a stale
    // press would remain.
    SetCapture(hwnd_);
}

// Where the mouse was when the message being handled happened: the cursor may be far
// ahead of a queue of mouse messages.
POINT FormWindow::MessagePoint() {
    const DWORD at = GetMessagePos();
    return POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
}

void FormWindow::DragTo() {
    const POINT now = MessagePoint();
    // Computed from the start of the drag, not from the last step, so rounding or skipped messages
    // cannot add up. A window at 300, grabbed at 320 with the mouse now at 350, moves to 330.
    SetWindowPos(hwnd_, nullptr, dragWindowFrom_.x + now.x - dragFrom_.x, dragWindowFrom_.y + now.y - dragFrom_.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::LeftButtonUp(POINT at) {
    // Taken before the capture goes: losing it clears the press.
    const std::string pressed = std::exchange(pressed_, std::string());
    if (GetCapture() == hwnd_) ReleaseCapture();
    // A click needs press and release on the same control, so sliding off before letting go
    // cancels it. It runs after the capture is released, so a window or message box opened by the
    // click gets its mouse input normally.
    if (!pressed.empty() && NameAt(at) == pressed) Dispatch([&] { form_.Click(pressed); });
}

}  // namespace qw::win32
