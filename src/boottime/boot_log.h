#pragma once
// The runner's log: every line goes to the console at once, prefixed "qwrunner: ", and is
// kept until it has been appended to qwboot.log in the root of the drive the runner works on.
#include <functional>
#include <string>
#include <vector>

#include "boottime/volume.h"

namespace qw::boottime {

inline constexpr const char* kLogFile = "qwboot.log";

class BootLog {
public:
    explicit BootLog(std::function<void(const std::string&)> console) : console_(std::move(console)) {}
    void Line(const std::string& text);
    // Appends the lines not yet written to the volume's qwboot.log in the root, or the file
    // `dosPath` names (its folder must exist) (CR LF lines); false
    // when the write failed, and the lines stay pending.
    bool FlushTo(Volume& v, const std::string& dosPath = kLogFile);
    const std::vector<std::string>& All() const { return all_; }

private:
    std::function<void(const std::string&)> console_;
    std::vector<std::string> all_;
    std::vector<std::string> pending_;
};

inline constexpr const char* kLogPrefix = "qwrunner: ";

}  // namespace qw::boottime
