#pragma once
// The engine's view of HTTP: one connection at a time issues GET requests, optionally for
// a byte range under an If-Range validator, and streams the body to a sink. The platform
// client behind it is libcurl on the host and WinINet in the Windows library.
#include <cstdint>
#include <memory>
#include <string>

namespace qwdl {

struct HttpRequest {
    std::string url;
    int64_t first = -1;   // first byte wanted; -1 for the whole entity
    int64_t last = -1;    // last byte wanted (inclusive); -1 for "to the end"
    std::string ifRange;  // ETag or Last-Modified text; empty for none
    std::string userAgent;
};

// The final response's head (after redirects).
struct HttpHead {
    int status = 0;
    int64_t contentLength = -1;
    int64_t rangeFirst = -1, rangeLast = -1, rangeTotal = -1;  // from Content-Range
    bool acceptRanges = false;
    std::string etag, lastModified;
};

class HttpSink {
public:
    virtual ~HttpSink() = default;
    // Once per request, before any body byte; false aborts the transfer.
    virtual bool OnHead(const HttpHead& head) = 0;
    // Body bytes in order; false aborts the transfer.
    virtual bool OnData(const char* data, size_t size) = 0;
    // Polled while waiting; true aborts the transfer.
    virtual bool ShouldStop() = 0;
};

enum class HttpOutcome {
    kComplete,      // the whole body arrived
    kAborted,       // the sink asked to stop
    kNetworkError,  // no connection, cut, or bad response
    kStalled,       // no byte for the stall time
};

class HttpConnection {
public:
    virtual ~HttpConnection() = default;
    virtual HttpOutcome Get(const HttpRequest& request, HttpSink& sink, int64_t stallMs) = 0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::unique_ptr<HttpConnection> Connect() = 0;
};

// The platform's client (http_curl.cpp or http_wininet.cpp).
std::unique_ptr<HttpClient> MakePlatformHttpClient();

}  // namespace qwdl
