#pragma once
// The simulated PC's network: real HTTP through libcurl to loopback servers only, or a
// handler a test puts in its place; its URL cache removals and power settings are logged.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/api/http.h"
#include "platform/api/power.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

class SimHttp : public Http {
public:
    explicit SimHttp(SimMachine& m) : m_(m) {}
    HttpResponse Get(const std::string& url, const std::vector<HttpHeader>& headers,
                     const HttpLimits& limits) override;
    void ForgetCached(const std::string& url) override;
    void ThreadStarted() override;
    void ThreadEnding() override;

    using Handler = std::function<HttpResponse(const std::string& url, const std::vector<HttpHeader>& headers)>;
    // Answers every request in place of the network (nullptr: the network again).
    void SetHandler(Handler handler);
    // Connect and stall limits in milliseconds, shortened by tests of dead servers.
    void SetTimeouts(int connectMs, int stallMs);
    // The limits of every request so far, in order (a handler sees its own request's last).
    std::vector<HttpLimits> RequestedLimits();

private:
    SimMachine& m_;
    std::mutex mutex_;
    Handler handler_;
    int connectMs_ = kHttpConnectTimeoutMs;
    int stallMs_ = kHttpStallTimeoutMs;
    std::vector<HttpLimits> limits_;
};

class SimPower : public Power {
public:
    explicit SimPower(SimMachine& m) : m_(m) {}
    bool ScreenSaverActive() override { return screenSaver_; }
    void SetScreenSaverActive(bool active) override;
    void SetExecutionState(uint32_t flags) override;
    void SetScreenSaverForTest(bool active) { screenSaver_ = active; }

private:
    SimMachine& m_;
    bool screenSaver_ = true;
};

}  // namespace qw::sim
