#pragma once
// WinINet GETs, the URL cache, and the power settings of a download.
#include "platform/api/http.h"
#include "platform/api/power.h"

namespace qw::win32 {

class Win32Http : public Http {
public:
    HttpResponse Get(const std::string& url, const std::vector<HttpHeader>& headers,
                     const HttpLimits& limits) override;
    void ForgetCached(const std::string& url) override;
    void ThreadStarted() override;
    void ThreadEnding() override;
};

class Win32Power : public Power {
public:
    bool ScreenSaverActive() override;
    void SetScreenSaverActive(bool active) override;
    void SetExecutionState(uint32_t flags) override;
};

}  // namespace qw::win32
