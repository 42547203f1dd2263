/*
 * Hosts the WebBrowser control in an ATL container window and keeps its COM connections in step
 * with that window. The first pane loads the container library; each constructor then creates the
 * host window, takes the browser interface from it and, when scroll bars are unwanted, connects an
 * event sink that patches each finished document. Every step may fail and leaves the pane partly
 * built, so the other methods test for the host or the browser before using them. Teardown runs
 * backwards: event connection, interfaces, then window.
 */
#include "platform/win32/ui_browser_win.h"

// After windows.h, which they need.
#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>

#include <functional>

#include "platform/win32/handles.h"

namespace qw::win32 {

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

// atl.dll stays loaded for the run: the container's window class lives in it.
struct Atl {
    Library library{LoadLibraryW(L"atl.dll")};
    AtlAxGetControlFn getControl = nullptr;
    bool ready = false;
    Atl() {
        if (!library) return;
        const auto init = ProcAddress<AtlAxWinInitFn>(library.get(), "AtlAxWinInit");
        getControl = ProcAddress<AtlAxGetControlFn>(library.get(), "AtlAxGetControl");
        // The && chain calls AtlAxWinInit only after both exports were found; it registers the
        // AtlAxWin class that the pane's CreateWindowExW needs.
        ready = init && getControl && init();
    }
};
// Built on the first pane and kept until the process ends. A failed load is kept as well: later
// panes see ready == false and do not try again.
Atl& TheAtl() {
    static Atl atl;
    return atl;
}

// A late-bound property of a document object; nullopt-like empty result on any failure.
bool GetProperty(IDispatch* object, const wchar_t* name, VARIANT& result) {
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (!object || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    DISPPARAMS none{};
    VariantInit(&result);
    return SUCCEEDED(
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
}

// Does nothing when `object` is null or has no such property, so the result of AsDispatch can be
// passed in unchecked.
void PutStringProperty(IDispatch* object, const wchar_t* name, const wchar_t* value) {
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (!object || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(value);
    // A property put must pass its value as an argument named DISPID_PROPERTYPUT; automation
    // objects may reject the call without it.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    (void)object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    // Frees the BSTR allocated above; Invoke does not take ownership of its arguments.
    VariantClear(&arg);
}

// Dispatch object inside `v`, or nullptr; the caller clears `v`.
IDispatch* AsDispatch(const VARIANT& v) { return v.vt == VT_DISPATCH ? v.pdispVal : nullptr; }

// Pages in the pane show no scroll bars: body.scroll = "no", documentElement.style.overflow = "hidden".
void RemoveScrollBars(IWebBrowser2* browser) {
    IDispatch* document = nullptr;
    if (FAILED(browser->get_Document(&document)) || !document) return;
    VARIANT body, element, style;
    if (GetProperty(document, L"body", body)) PutStringProperty(AsDispatch(body), L"scroll", L"no");
    if (GetProperty(document, L"documentElement", element) && GetProperty(AsDispatch(element), L"style", style))
        PutStringProperty(AsDispatch(style), L"overflow", L"hidden");
    VariantClear(&body);
    VariantClear(&element);
    VariantClear(&style);
    document->Release();
}

// Receives the browser's events; only "document complete" is of interest.
class EventSink : public IDispatch {
public:
    explicit EventSink(std::function<void()> onDocumentComplete) : onDocumentComplete_(std::move(onDocumentComplete)) {}
    virtual ~EventSink() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // DWebBrowserEvents2 is a dispatch-only interface, its events arriving through Invoke, so
        // the plain IDispatch pointer answers for it too.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        // Nothing may unwind into the browser that called us.
        try {
            // The browser raises this for each frame of a page as well as for the page itself. The
            // handler may therefore run several times per load and must stand repetition.
            if (id == DISPID_DOCUMENTCOMPLETE && onDocumentComplete_) onDocumentComplete_();
        } catch (...) {
        }
        return S_OK;
    }

private:
    // Starts at 1 for the creator, which gives that reference up once Advise has taken its own.
    ULONG refs_ = 1;
    std::function<void()> onDocumentComplete_;
};

}  // namespace

// The COM side of a pane. Either pointer may be empty when a step of the constructor failed, and a
// cookie of 0 means that no event connection exists.
struct BrowserPane::Control {
    ComPtr<IWebBrowser2> browser;
    ComPtr<IConnectionPoint> events;
    DWORD cookie = 0;
    // Runs before the members are released, so the sink is disconnected while the browser it
    // points to is still referenced.
    ~Control() {
        if (events && cookie) events->Unadvise(cookie);
    }
};

BrowserPane::BrowserPane(HWND parent, const RECT& place, bool removeScrollBars) {
    Atl& atl = TheAtl();
    if (!atl.ready) return;
    // The container reads the window text as the ProgID of the control to create. The window
    // starts hidden, without WS_VISIBLE; Place shows it.
    host_ = CreateWindowExW(0, L"AtlAxWin", L"Shell.Explorer.2", WS_CHILD | WS_CLIPCHILDREN, place.left, place.top,
                            place.right - place.left, place.bottom - place.top, parent, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!host_) return;
    ComPtr<IUnknown> unknown;
    if (FAILED(atl.getControl(host_, reinterpret_cast<IUnknown**>(unknown.put()))) || !unknown) return;
    control_ = std::make_unique<Control>();
    if (FAILED(unknown->QueryInterface(IID_IWebBrowser2, control_->browser.put()))) return;
    (void)control_->browser->put_Silent(VARIANT_TRUE);  // no script error boxes over the window
    if (!removeScrollBars) return;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(unknown->QueryInterface(IID_IConnectionPointContainer, container.put())) ||
        FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2,
                                              reinterpret_cast<IConnectionPoint**>(control_->events.put()))))
        return;
    IWebBrowser2* browser = control_->browser.get();
    // The sink holds a plain pointer on purpose: a counted one would make the browser and its sink
    // keep each other alive. Control's destructor ends the connection before that pointer goes
    // stale.
    auto* sink = new EventSink([browser] { RemoveScrollBars(browser); });
    if (FAILED(control_->events->Advise(sink, &control_->cookie))) control_->cookie = 0;
    // Drops the creator's reference. If Advise failed, this is the last one and the sink deletes
    // itself here.
    sink->Release();
}

// The interfaces go first, because destroying the host window also tears down the control inside
// it.
BrowserPane::~BrowserPane() {
    control_.reset();
    if (host_) DestroyWindow(host_);
}

void BrowserPane::Navigate(const std::wstring& url) {
    // Both tests are needed: control_ exists even when the query for IWebBrowser2 failed.
    if (!control_ || !control_->browser) return;
    BSTR address = SysAllocString(url.c_str());
    VARIANT empty;
    VariantInit(&empty);
    (void)control_->browser->Navigate(address, &empty, &empty, &empty, &empty);
    SysFreeString(address);
}

void BrowserPane::Place(const RECT& place, bool visible) {
    if (!host_) return;
    SetWindowPos(host_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// IsChild also finds deeper descendants, such as the windows the browser creates for a page, but
// not the host itself, hence the separate comparison.
bool BrowserPane::Contains(HWND target) const { return host_ && (target == host_ || IsChild(host_, target)); }

}  // namespace qw::win32
