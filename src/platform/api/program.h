#pragma once
// Facts about the running program file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

// The fixed file information's file version: two 32-bit words.
struct FileVersionWords {
    uint32_t high = 0;
    uint32_t low = 0;
};

class Program {
public:
    virtual ~Program() = default;
    // Full path of the running program file.
    virtual std::string FilePath() = 0;
    // File version from the program's own version resource; nullopt when it has none.
    virtual std::optional<FileVersionWords> FileVersion() = 0;
    // The command line's arguments after the program's name, split as Windows splits them.
    virtual std::vector<std::string> Arguments() = 0;
};

}  // namespace qw
