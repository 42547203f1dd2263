#pragma once
// Plain HTTP GETs for the catalogue and its pictures, and the system's URL cache.
#include <cstddef>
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
    bool tooLarge = false;     // the body passed the fetch's byte cap; nothing was kept
    bool ok() const { return transferred && status >= 200 && status < 300; }
};

// A dead server must not hang a load: connecting is given this long, and a transfer ends
// when no byte arrives for the stall time.
inline constexpr int kHttpConnectTimeoutMs = 15000;
inline constexpr int kHttpStallTimeoutMs = 30000;

// What one fetch may cost, whatever the server does: a server that drips a byte just inside
// the stall time, or sends without end, is cut off.
struct HttpLimits {
    size_t maxBytes = 1 << 20;  // the body's cap; a longer body fails the fetch
    int deadlineMs = 60000;     // the whole fetch, connecting included; connecting never gets more
                                // than kHttpConnectTimeoutMs nor a read more than kHttpStallTimeoutMs
};

class Http {
public:
    virtual ~Http() = default;
    // GET of an http or https address with exactly these request headers, within the limits;
    // other schemes fail. May be called from any thread.
    virtual HttpResponse Get(const std::string& url, const std::vector<HttpHeader>& headers,
                             const HttpLimits& limits) = 0;
    // DeleteUrlCacheEntry: the address is fetched anew; the result is ignored.
    virtual void ForgetCached(const std::string& url) = 0;
    // A worker thread that fetches starts and ends with these (COM on Windows).
    virtual void ThreadStarted() = 0;
    virtual void ThreadEnding() = 0;
};

}  // namespace qw
