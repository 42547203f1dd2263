#pragma once
// Plain HTTP GETs for the catalogue and its pictures, and the system's URL cache.
#include <string>
#include <vector>

namespace qw {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpResponse {
    bool transferred = false;  // a full response arrived; false for connection errors and time-outs
    int status = 0;            // the final status after redirects
    std::string body;          // bytes as sent
    bool ok() const { return transferred && status >= 200 && status < 300; }
};

// A dead server must not hang a load: connecting is given this long, and a transfer ends
// when no byte arrives for the stall time.
inline constexpr int kHttpConnectTimeoutMs = 15000;
inline constexpr int kHttpStallTimeoutMs = 30000;

class Http {
public:
    virtual ~Http() = default;
    // GET of an http or https address with exactly these request headers; other schemes fail.
    // May be called from any thread.
    virtual HttpResponse Get(const std::string& url, const std::vector<HttpHeader>& headers) = 0;
    // DeleteUrlCacheEntry: the address is fetched anew; the result is ignored.
    virtual void ForgetCached(const std::string& url) = 0;
    // A worker thread that fetches starts and ends with these (COM on Windows).
    virtual void ThreadStarted() = 0;
    virtual void ThreadEnding() = 0;
};

}  // namespace qw
