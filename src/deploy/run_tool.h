#pragma once
// Running the outside programs a staging needs (the boot configuration editor, the MBR tool)
// hidden, and waiting for them.
#include <cstdint>
#include <string>

#include "platform/api/platform.h"

namespace qw {

struct RunResult {
    bool started = false;
    bool finished = false;  // false when the wait was left early (quit) or timed out
    uint32_t exitCode = 0;
    bool Succeeded() const { return started && finished && exitCode == 0; }
};

constexpr int32_t kWaitForever = -1;

// Starts the command line hidden and waits for it. With kWaitForever it waits in 100 ms
// steps, letting window messages through after each, and gives up when quitRequested is 1
// at the start of a step; any other time is one wait of that length. The current directory
// is the program's folder while it starts and the folder part of "windir" afterwards.
RunResult RunAndWait(Platform& platform, const std::string& commandLine, int32_t waitMs, int showMode,
                     const uint8_t& quitRequested);

// Removes a tool or a scratch file the staging wrote to TEMP, protected or not.
void DeleteToolFile(Platform& platform, const std::string& path);

// The value of an environment variable, empty when it is not set.
std::string EnvValue(Platform& platform, const char* name);

}  // namespace qw
