#include "platform/win32/http_win.h"

#include <objbase.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>

#include "platform/win32/codec_win.h"

namespace qw::win32 {
namespace {

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h) : h_(h) {}
    ~InternetHandle() {
        if (h_) InternetCloseHandle(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
};

bool IsWebAddress(const std::string& url) {
    const auto starts = [&url](const char* p) { return _strnicmp(url.c_str(), p, strlen(p)) == 0; };
    return starts("http://") || starts("https://");
}

}  // namespace

HttpResponse Win32Http::Get(const std::string& url, const std::vector<HttpHeader>& headers,
                            const HttpLimits& limits) {
    HttpResponse response;
    if (!IsWebAddress(url)) return response;
    // GetTickCount wraps after 49 days; the difference of two readings stays right across it.
    const DWORD started = GetTickCount();
    const auto remaining = [&]() -> DWORD {
        const DWORD spent = GetTickCount() - started;
        const DWORD allowed = static_cast<DWORD>(limits.deadlineMs > 0 ? limits.deadlineMs : 0);
        return spent >= allowed ? 0 : allowed - spent;
    };
    std::wstring agent = L"";
    std::wstring extra;
    for (const auto& h : headers) {
        if (_stricmp(h.name.c_str(), "User-Agent") == 0)
            agent = Utf8ToWide(h.value);
        else
            extra += Utf8ToWide(h.name + ": " + h.value + "\r\n");
    }
    InternetHandle session(InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session.get()) return response;
    // WinINet has no limit for a whole transfer: every wait it makes is given no more than
    // what is left of the fetch's time, and the time is looked at between reads.
    const auto limitWaits = [&remaining](HINTERNET handle, bool connecting) {
        DWORD left = remaining();
        if (left == 0) left = 1;
        DWORD connect = std::min<DWORD>(kHttpConnectTimeoutMs, left);
        DWORD stall = std::min<DWORD>(kHttpStallTimeoutMs, left);
        if (connecting) InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
        InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
        InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
    };
    limitWaits(session.get(), true);
    const DWORD flags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES;
    InternetHandle request(InternetOpenUrlW(session.get(), Utf8ToWide(url).c_str(),
                                            extra.empty() ? nullptr : extra.c_str(), static_cast<DWORD>(-1), flags, 0));
    if (!request.get() || remaining() == 0) return response;
    DWORD status = 0;
    DWORD size = sizeof status;
    DWORD index = 0;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index))
        return response;
    char buffer[16384];
    for (;;) {
        if (remaining() == 0) {
            response.body.clear();
            return response;
        }
        limitWaits(request.get(), false);
        DWORD read = 0;
        if (!InternetReadFile(request.get(), buffer, sizeof buffer, &read)) {
            response.body.clear();
            return response;
        }
        if (read == 0) break;
        if (response.body.size() + read > limits.maxBytes) {
            response.body.clear();
            response.tooLarge = true;
            return response;
        }
        response.body.append(buffer, read);
    }
    response.transferred = true;
    response.status = static_cast<int>(status);
    return response;
}

void Win32Http::ForgetCached(const std::string& url) { DeleteUrlCacheEntryW(Utf8ToWide(url).c_str()); }

void Win32Http::ThreadStarted() { CoInitialize(nullptr); }

void Win32Http::ThreadEnding() { CoUninitialize(); }

bool Win32Power::ScreenSaverActive() {
    BOOL active = FALSE;
    return SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && active;
}

void Win32Power::SetScreenSaverActive(bool active) {
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active ? 1 : 0, nullptr, 0);
}

void Win32Power::SetExecutionState(uint32_t flags) { SetThreadExecutionState(static_cast<EXECUTION_STATE>(flags)); }

}  // namespace qw::win32
