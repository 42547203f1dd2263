#pragma once
// Starting outside programs (the boot configuration editor, the MBR tool, the restart
// command) and waiting for them while the window stays responsive.
#include "platform/api/processes.h"

namespace qw::win32 {

class Win32Processes : public Processes {
public:
    std::unique_ptr<Process> Start(const std::string& commandLine, int showMode) override;
    bool Exec(const std::string& commandLine, int showMode) override;
    bool SetCurrentDirectory(const std::string& folder) override;
    std::string CurrentDirectory() override;
    void PumpMessages() override;
    void WaitForMessages(uint32_t milliseconds) override;
};

}  // namespace qw::win32
