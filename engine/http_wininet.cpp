// The Windows library's HTTP client: WinINet, synchronous, one session per connection so
// that each keeps its own keep-alive connection and time-outs.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/download_job.h"
#include "core/http.h"

namespace qwdl {
namespace {

// Measures first and converts second; the early return avoids the zero length that the API
// rejects.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Returns a header's text, or an empty string when the header is absent or does not fit the
// buffer. The size goes in and comes back in bytes, without the terminator on return, so it is
// divided by the character size.
std::string QueryText(HINTERNET request, DWORD what) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    DWORD index = 0;
    if (!HttpQueryInfoW(request, what, buf, &size, &index)) return {};
    return Narrow(std::wstring(buf, size / sizeof(wchar_t)));
}

// Owns one WinINet handle and closes it on destruction or Reset. Copying is disabled so that no
// handle is closed twice; null means nothing to close.
class Handle {
public:
    explicit Handle(HINTERNET h = nullptr) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void Reset(HINTERNET h = nullptr) {
        if (h_) InternetCloseHandle(h_);
        h_ = h;
    }
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
};

// Runs each request as a blocking loop: open the address, read the head, then pull the body piece
// by piece into the sink. The session is borrowed from the client and never closed here, so the
// client must outlive its connections.
class WinInetConnection : public HttpConnection {
public:
    explicit WinInetConnection(HINTERNET session) : session_(session) {}
    HttpOutcome Get(const HttpRequest& request, HttpSink& sink, int64_t stallMs) override {
        // A session that failed to open shows up here as a network error on each request, since
        // Connect returns an object either way.
        if (!session_) return HttpOutcome::kNetworkError;
        (void)stallMs;  // the session's time-outs hold it
        std::string headers;
        // Each header line needs its own line end. First 100 and last 199 give "bytes=100-199";
        // without a last byte the range stays open, as in "bytes=100-".
        if (request.first >= 0) {
            headers += "Range: bytes=" + std::to_string(request.first) + "-" +
                       (request.last >= 0 ? std::to_string(request.last) : "") + "\r\n";
        }
        if (!request.ifRange.empty()) headers += "If-Range: " + request.ifRange + "\r\n";
        if (!request.userAgent.empty()) headers += "User-Agent: " + request.userAgent + "\r\n";
        const std::wstring wideHeaders = Wide(headers);
        // The reload and cache flags make the bytes come from the server and keep them out of the
        // local cache; a cached copy could differ from what a range request expects.
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                            INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_KEEP_CONNECTION;
        // Blocks until the response head has arrived, redirects included. A stop request is
        // noticed only after this call returns.
        Handle url(InternetOpenUrlW(session_, Wide(request.url).c_str(),
                                    wideHeaders.empty() ? nullptr : wideHeaders.c_str(),
                                    static_cast<DWORD>(wideHeaders.size()), flags, 0));
        // The error code is read at once, before the handle's destructor or another call can
        // change it.
        if (!url.get())
            return GetLastError() == ERROR_INTERNET_TIMEOUT ? HttpOutcome::kStalled : HttpOutcome::kNetworkError;
        if (sink.ShouldStop()) return HttpOutcome::kAborted;

        HttpHead head;
        DWORD status = 0, size = sizeof status, index = 0;
        // With the number flag the status arrives as a DWORD, so no text has to be parsed.
        if (!HttpQueryInfoW(url.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index))
            return HttpOutcome::kNetworkError;
        head.status = static_cast<int>(status);
        const std::string length = QueryText(url.get(), HTTP_QUERY_CONTENT_LENGTH);
        // Without this header contentLength stays -1, which means unknown and turns off the length
        // check at the end.
        if (!length.empty()) head.contentLength = _atoi64(length.c_str());
        const std::string range = QueryText(url.get(), HTTP_QUERY_CONTENT_RANGE);
        long long a = -1, b = -1, t = -1;
        if (std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &a, &b, &t) == 3) {
            head.rangeFirst = a, head.rangeLast = b, head.rangeTotal = t;
        } else if (std::sscanf(range.c_str(), "bytes */%lld", &t) == 1) {
            head.rangeTotal = t;
        }
        head.acceptRanges = QueryText(url.get(), HTTP_QUERY_ACCEPT_RANGES) == "bytes";
        head.etag = QueryText(url.get(), HTTP_QUERY_ETAG);
        head.lastModified = QueryText(url.get(), HTTP_QUERY_LAST_MODIFIED);
        // The sink judges the status and range here, before any body byte is read.
        if (!sink.OnHead(head)) return HttpOutcome::kAborted;

        std::vector<char> buffer(64 * 1024);
        // Compared with the announced length after the loop: 600 bytes of 1000 is a network error.
        // With no announced length the end of the stream is taken as the end of the body.
        int64_t got = 0;
        for (;;) {
            // Polled once per piece, so a stop may have to wait for a read in progress.
            if (sink.ShouldStop()) return HttpOutcome::kAborted;
            DWORD n = 0;
            if (!InternetReadFile(url.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n))
                return GetLastError() == ERROR_INTERNET_TIMEOUT ? HttpOutcome::kStalled : HttpOutcome::kNetworkError;
            // A successful read of zero bytes marks the end of the body.
            if (n == 0) break;
            got += n;
            // The buffer is reused for the next read, so the sink must be done with the bytes, or
            // have copied them, when it returns.
            if (!sink.OnData(buffer.data(), n)) return HttpOutcome::kAborted;
        }
        // A connection closed before the announced length is a cut, not an end.
        if (head.contentLength >= 0 && got < head.contentLength) return HttpOutcome::kNetworkError;
        return HttpOutcome::kComplete;
    }

private:
    HINTERNET session_;
};

// One session for every connection, opened once: WinINet keeps a pool of kept-alive
// connections per session.
class WinInetClient : public HttpClient {
public:
    // PRECONFIG takes the proxy settings from the system's configuration.
    WinInetClient() : session_(InternetOpenW(L"qwdl/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
        if (!session_.get()) return;
        // No byte for the stall time ends a read; the task reconnects.
        DWORD ms = static_cast<DWORD>(JobOptions{}.stallMs);
        InternetSetOptionW(session_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms);
        InternetSetOptionW(session_.get(), INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof ms);
        InternetSetOptionW(session_.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
        // Segments of one file need several connections to the same server at once.
        DWORD connections = 16;
        // These two limits belong to the whole process, not to a session, hence the null handle.
        // 16 equals the highest connection count that ApplySettings accepts.
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
    }
    std::unique_ptr<HttpConnection> Connect() override { return std::make_unique<WinInetConnection>(session_.get()); }

private:
    // Closed when the client is destroyed; the connections hold only the raw handle.
    Handle session_;
};

}  // namespace

std::unique_ptr<HttpClient> MakePlatformHttpClient() { return std::make_unique<WinInetClient>(); }

}  // namespace qwdl
