#pragma once
// A platform that forwards every service to an inner platform, with switches that make
// chosen calls fail, so a test can make each step of the logic fail in turn. Patterns
// match as substrings ignoring ASCII case. Every fault that fires is recorded.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/platform.h"

namespace qw::sim {

struct Faults {
    // File operations refused (false / nullopt) for paths containing a pattern.
    std::vector<std::string> failWriteFile;  // the administrators-only write too
    // Matched against the target; the administrators-only copy and the shell's copy too.
    std::vector<std::string> failCopyFile;
    std::vector<std::string> failDeleteFile;
    std::vector<std::string> failMoveFile;  // matched against the source; the replacing rename too
    // Folder copies of a file whose target contains a pattern break off half-way: the target
    // holds the first half of the source and the copy fails.
    std::vector<std::string> interruptCopy;
    std::vector<std::string> failSetAttributes;
    std::vector<std::string> failWriteProfileString;  // matched against the ini file
    std::vector<std::string> failCreateFolders;
    std::vector<std::string> failRemoveFolder;
    // Firmware variables, by name ("Boot", "BootNext"): a read fails, or a write is refused.
    std::vector<std::string> failReadFirmwareVariable;
    std::vector<std::string> failWriteFirmwareVariable;
    // Files and folders that look absent to existence tests, reads and attribute queries.
    std::vector<std::string> hideFiles;

    // Start and Exec fail for commands whose program (its file name) contains a pattern.
    std::vector<std::string> failStart;
    // Commands whose whole line contains the pattern start and end at once with this exit
    // code without doing anything (an editor that silently does nothing, or fails).
    std::vector<std::pair<std::string, uint32_t>> fakeRun;
    // Called after a command containing the pattern ran (really or faked), with the line.
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> afterRun;

    // DefineRawDosDevice does nothing.
    bool ignoreDefineDosDevice = false;
    // No physical drive answers its property query (as under Wine).
    bool physicalDrivesSilent = false;
    // Every drive letter answers the size query, so no letter is free.
    bool everyLetterInUse = false;
    // Resources (type, name) that are missing.
    std::vector<std::pair<std::string, std::string>> hideResources;
    // Environment variables that are not set.
    std::vector<std::string> unsetEnvironment;
};

class FaultPlatform {
public:
    explicit FaultPlatform(Platform& inner);
    ~FaultPlatform();
    FaultPlatform(const FaultPlatform&) = delete;
    FaultPlatform& operator=(const FaultPlatform&) = delete;

    // The wrapped services, to hand to the logic.
    Platform& platform();
    Faults& faults() { return faults_; }
    // One line per fault that fired: "<operation> <object>".
    const std::vector<std::string>& fired() const { return fired_; }

    // Used by the forwarding services.
    bool Matches(const std::vector<std::string>& patterns, const std::string& text, const std::string& operation);

private:
    struct Services;
    Faults faults_;
    std::vector<std::string> fired_;
    std::unique_ptr<Services> services_;
};

}  // namespace qw::sim
