// The host's HTTP client: libcurl, one easy handle per connection so keep-alive works.
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "core/http.h"

namespace qwdl {
namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Reads no further than the prefix length; a shorter line already differs at its terminator.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// "bytes 100-199/1000" or "bytes */1000".
void ParseContentRange(const std::string& v, HttpHead& head) {
    long long a = -1, b = -1, t = -1;
    if (std::sscanf(v.c_str(), "bytes %lld-%lld/%lld", &a, &b, &t) == 3) {
        head.rangeFirst = a, head.rangeLast = b, head.rangeTotal = t;
    } else if (std::sscanf(v.c_str(), "bytes */%lld", &t) == 1) {
        head.rangeTotal = t;
    }
}

// Get resets the per-request state and runs the transfer; libcurl then calls the static callbacks
// with this object as their context. OnHeader collects head_, OnWrite hands it to the sink ahead
// of the first body bytes, and OnProgress polls for a stop. The state is unlocked, so one object
// serves one request at a time.
class CurlConnection : public HttpConnection {
public:
    CurlConnection() : curl_(curl_easy_init()) {}
    ~CurlConnection() override {
        if (curl_) curl_easy_cleanup(curl_);
    }
    CurlConnection(const CurlConnection&) = delete;
    CurlConnection& operator=(const CurlConnection&) = delete;
    // Get uses curl_ unchecked, so Connect tests this before it hands the connection out.
    bool ok() const { return curl_ != nullptr; }

    HttpOutcome Get(const HttpRequest& request, HttpSink& sink, int64_t stallMs) override {
        // The sink is borrowed and must live until Get returns.
        sink_ = &sink;
        head_ = HttpHead{};
        headDelivered_ = false;
        aborted_ = false;
        // Clears the options of the previous request but keeps the live connection, which the next
        // request can reuse.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        // Holds redirects to the same two schemes as the first address.
        curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for time-outs, which do not mix with several threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stallMs));
        // No byte for the stall time ends the transfer; the task reconnects.
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // This option counts whole seconds, so the time is rounded up: 1500 ms becomes 2. Rounding
        // down would turn anything under a second into 0, which switches the check off.
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>((stallMs + 999) / 1000));
        curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(curl_, CURLOPT_USERAGENT, request.userAgent.c_str());
        std::string range;
        if (request.first >= 0) {
            // First 100 and last 199 give "100-199"; without a last byte it is "100-", meaning to
            // the end.
            range = std::to_string(request.first) + "-" + (request.last >= 0 ? std::to_string(request.last) : "");
            curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());
        }
        // libcurl does not copy this list, so it is freed only after the transfer has ended.
        curl_slist* headers = nullptr;
        if (!request.ifRange.empty()) headers = curl_slist_append(headers, ("If-Range: " + request.ifRange).c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlConnection::OnHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlConnection::OnWrite);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        // Progress reports are off by default, and without them ShouldStop would not be polled.
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlConnection::OnProgress);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
        const CURLcode rc = curl_easy_perform(curl_);
        curl_slist_free_all(headers);
        // A response without a body never reaches OnWrite, so the sink gets its head here.
        if (rc == CURLE_OK && !headDelivered_) {
            long status = 0;
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
            head_.status = static_cast<int>(status);
            headDelivered_ = true;
            if (!sink.OnHead(head_)) return HttpOutcome::kAborted;
        }
        // Comes before the look at rc because a callback that stops the transfer also makes
        // curl_easy_perform fail, which would otherwise pass for a network error.
        if (aborted_) return HttpOutcome::kAborted;
        // An HTTP error status also ends here, since only the transfer is judged; the sink has
        // seen the status in OnHead.
        if (rc == CURLE_OK) return HttpOutcome::kComplete;
        if (rc == CURLE_OPERATION_TIMEDOUT) return HttpOutcome::kStalled;
        return HttpOutcome::kNetworkError;
    }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<CurlConnection*>(self);
        // The data is not zero-terminated, hence the explicit length.
        const std::string line = Trim(std::string(data, size * count));
        if (StartsWithNoCase(line, "HTTP/")) {
            // Each response of a redirect chain starts over.
            c->head_ = HttpHead{};
            const auto space = line.find(' ');
            // "HTTP/1.1 206 Partial Content" gives 206; the text after the number is ignored.
            if (space != std::string::npos) c->head_.status = std::atoi(line.c_str() + space + 1);
        } else if (StartsWithNoCase(line, "content-length:")) {
            // 15 is the length of "content-length:"; the other offsets below match their prefixes
            // in the same way.
            c->head_.contentLength = std::atoll(Trim(line.substr(15)).c_str());
        } else if (StartsWithNoCase(line, "content-range:")) {
            ParseContentRange(Trim(line.substr(14)), c->head_);
        } else if (StartsWithNoCase(line, "accept-ranges:")) {
            c->head_.acceptRanges = Trim(line.substr(14)) == "bytes";
        } else if (StartsWithNoCase(line, "etag:")) {
            c->head_.etag = Trim(line.substr(5));
        } else if (StartsWithNoCase(line, "last-modified:")) {
            c->head_.lastModified = Trim(line.substr(14));
        }
        // Any other count would make libcurl fail the transfer.
        return size * count;
    }
    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<CurlConnection*>(self);
        // Waiting for body bytes means head_ belongs to the final response, as libcurl does not
        // pass on the bodies of redirects it follows.
        if (!c->headDelivered_) {
            c->headDelivered_ = true;
            if (!c->sink_->OnHead(c->head_)) {
                c->aborted_ = true;
                // Taking fewer bytes than offered is how a write callback stops the transfer;
                // aborted_ records that it was deliberate.
                return 0;
            }
        }
        if (!c->sink_->OnData(data, size * count)) {
            c->aborted_ = true;
            return 0;
        }
        return size * count;
    }
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* c = static_cast<CurlConnection*>(self);
        if (c->sink_->ShouldStop()) {
            c->aborted_ = true;
            // A non-zero result ends the transfer.
            return 1;
        }
        return 0;
    }

    CURL* curl_;
    HttpSink* sink_ = nullptr;
    HttpHead head_;
    bool headDelivered_ = false;
    bool aborted_ = false;
};

class CurlClient : public HttpClient {
public:
    CurlClient() {
        // Global initialisation is to run once per process, however many clients are made and from
        // whichever thread.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }
    std::unique_ptr<HttpConnection> Connect() override {
        auto c = std::make_unique<CurlConnection>();
        if (!c->ok()) return nullptr;
        return c;
    }
};

}  // namespace

std::unique_ptr<HttpClient> MakePlatformHttpClient() { return std::make_unique<CurlClient>(); }

}  // namespace qwdl
