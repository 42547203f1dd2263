#pragma once
// The boot configuration editor's commands on the store model: what the staging runs
// (/export, /create, /set, /displayorder, /timeout, /default, /import) plus /enum, /delete,
// /deletevalue. A command that is malformed or fails changes nothing and exits with 1.
// Portable, like the store model: the Windows stand-in editor runs the same code.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/bcd_store.h"

namespace qw::bcd {

// Where the editor finds the system store and writes files.
class BcdEditorHost {
public:
    virtual ~BcdEditorHost() = default;
    // The system store's text; nullopt when there is none or it cannot be read.
    virtual std::optional<std::string> ReadSystemStore() = 0;
    virtual bool WriteSystemStore(const std::string& text) = 0;
    // Creates or replaces a file (the /export target); false when that fails.
    virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
    // A whole file (the /import source); nullopt when it cannot be read.
    virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
    // The device path that a "partition=" value names ("C:", "\Device\HarddiskVolume2",
    // "\Device\Harddisk0\Partition1"), in the form the store keeps; nullopt when no
    // partition answers.
    virtual std::optional<std::string> PartitionDevice(const std::string& name) = 0;
    // The identifier of the running Windows' loader entry, which "{current}" names;
    // empty when none of the store's entries is it.
    virtual std::string CurrentEntryId(const BcdStore& store) = 0;
};

struct BcdResult {
    uint32_t exitCode = 0;
    std::string output;  // what the editor prints, lines ended by "\n"
};

// Runs one command line as the editor would; the first argument is the program.
BcdResult RunBcdEdit(const std::string& commandLine, BcdEditorHost& host);

// Splits a command line by the rules Windows programs use for their arguments (blanks
// separate, double quotes group, backslashes are literal unless they precede a quote);
// the program comes first.
std::vector<std::string> SplitArguments(const std::string& commandLine);

// The store as the editor's /enum lists it; `currentId` is shown as {current}.
std::string DescribeStore(const BcdStore& store, const std::string& currentId);

}  // namespace qw::bcd
