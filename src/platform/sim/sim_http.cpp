#include "platform/sim/sim_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>

namespace qw::sim {
namespace {

struct Receiving {
    HttpResponse* response;
    size_t cap;
};

// Returning less than was given ends the transfer with CURLE_WRITE_ERROR.
size_t Append(char* data, size_t size, size_t count, void* target) {
    auto* r = static_cast<Receiving*>(target);
    if (r->response->body.size() + size * count > r->cap) {
        r->response->tooLarge = true;
        return 0;
    }
    r->response->body.append(data, size * count);
    return size * count;
}

// A handler's answer is held to the same cap as the network's.
HttpResponse Capped(HttpResponse r, size_t cap) {
    if (r.body.size() > cap) {
        r = HttpResponse{};
        r.tooLarge = true;
    }
    return r;
}

// The simulated PC reaches servers on this machine's loopback only: tests never touch
// the network.
bool IsLoopbackAddress(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool loopback = false;
    char* host = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string h = host;
        loopback = h == "127.0.0.1" || h == "localhost" || h == "[::1]";
        curl_free(host);
    }
    curl_url_cleanup(u);
    return loopback;
}

}  // namespace

HttpResponse SimHttp::Get(const std::string& url, const std::vector<HttpHeader>& headers,
                          const HttpLimits& limits) {
    Handler handler;
    int connectMs = 0;
    int stallMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
        connectMs = connectMs_;
        stallMs = stallMs_;
        limits_.push_back(limits);
    }
    if (handler) return Capped(handler(url, headers), limits.maxBytes);
    const int deadlineMs = limits.deadlineMs > 0 ? limits.deadlineMs : 1;

    HttpResponse response;
    if (!IsLoopbackAddress(url)) return response;
    CURL* curl = curl_easy_init();
    if (!curl) return response;
    curl_slist* list = nullptr;
    // curl adds its own Accept and User-Agent unless told; the request carries ours only.
    for (const auto& h : headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(connectMs, deadlineMs)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((stallMs + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    Receiving receiving{&response, limits.maxBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiving);
    if (curl_easy_perform(curl) == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.transferred = true;
        response.status = static_cast<int>(status);
    } else {
        response.body.clear();
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return response;
}

void SimHttp::ForgetCached(const std::string& url) { m_.LogEvent("url-cache delete " + url); }
void SimHttp::ThreadStarted() {}
void SimHttp::ThreadEnding() {}

void SimHttp::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpLimits> SimHttp::RequestedLimits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return limits_;
}

void SimHttp::SetTimeouts(int connectMs, int stallMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectMs_ = connectMs;
    stallMs_ = stallMs;
}

void SimPower::SetScreenSaverActive(bool active) {
    screenSaver_ = active;
    m_.LogEvent(std::string("screen-saver ") + (active ? "on" : "off"));
}

void SimPower::SetExecutionState(uint32_t flags) {
    char text[32];
    std::snprintf(text, sizeof text, "execution-state 0x%08X", static_cast<unsigned>(flags));
    m_.LogEvent(text);
}

}  // namespace qw::sim
