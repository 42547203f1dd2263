/*
 * Runs the simulated PC's command lines by calling registered functions in place of real programs.
 * Start and Exec both go through Run, which splits the line, finds the tool by file name, checks
 * the program's file where needed and logs the outcome. The tool finishes inside that call, so
 * Start returns a process that has already ended.
 */
#include "platform/sim/sim_processes.h"

#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

class EndedProcess : public Process {
public:
    explicit EndedProcess(uint32_t code) : code_(code) {}
    bool Wait(uint32_t) override { return true; }
    uint32_t ExitCode() override { return code_; }

private:
    uint32_t code_;
};

std::string FileNameOf(const std::string& path) {
    // The colon counts as a separator too, so "C:tool.exe" gives "tool.exe".
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The rest keeps its leading blank: "\"C:\My Tools\a.exe\" /x" splits into "C:\My Tools\a.exe" and
// " /x". Without a closing quote the whole remainder is the program.
std::pair<std::string, std::string> SplitCommandLine(const std::string& commandLine) {
    std::string s = commandLine;
    const auto start = s.find_first_not_of(' ');
    if (start == std::string::npos) return {"", ""};
    s = s.substr(start);
    if (s[0] == '"') {
        const auto close = s.find('"', 1);
        if (close == std::string::npos) return {s.substr(1), ""};
        return {s.substr(1, close - 1), s.substr(close + 1)};
    }
    const auto blank = s.find(' ');
    if (blank == std::string::npos) return {s, ""};
    return {s.substr(0, blank), s.substr(blank)};
}

SimProcesses::SimProcesses(SimMachine& m) : m_(m), currentDirectory_(m.profile().currentDirectory) {}

void SimProcesses::RegisterTool(const std::string& fileName, SimTool tool, bool system) {
    // Keys are lower case to match Run's lookup; registering a name again replaces the earlier
    // tool.
    tools_[ToLowerAscii(fileName)] = Entry{std::move(tool), system};
}

// Returns nullopt when nothing was started, which callers must keep apart from a tool's nonzero
// exit code.
std::optional<uint32_t> SimProcesses::Run(const std::string& commandLine) {
    const auto [program, rest] = SplitCommandLine(commandLine);
    std::string name = ToLowerAscii(FileNameOf(program));
    auto it = tools_.find(name);
    // A name without a dot is tried again as a program: "tool" finds "tool.exe".
    if (it == tools_.end() && name.find('.') == std::string::npos) it = tools_.find(name + ".exe");
    const bool hasFolder = program.find_first_of("\\/:") != std::string::npos;
    if (it == tools_.end()) {
        m_.LogEvent("run-failed " + commandLine);
        return std::nullopt;
    }
    // A program named with its folder must exist there; system commands are found on the path.
    if (hasFolder || !it->second.system) {
        const auto host = m_.HostPath(hasFolder ? program : currentDirectory_ + "\\" + program);
        std::error_code ec;
        if (!host || !fs::is_regular_file(*host, ec)) {
            m_.LogEvent("run-failed " + commandLine);
            return std::nullopt;
        }
    }
    m_.LogEvent("run " + commandLine);
    return it->second.tool(m_, commandLine, program);
}

std::unique_ptr<Process> SimProcesses::Start(const std::string& commandLine, int) {
    const auto code = Run(commandLine);
    if (!code) return nullptr;
    return std::make_unique<EndedProcess>(*code);
}

// True means the tool ran, whatever exit code it gave.
bool SimProcesses::Exec(const std::string& commandLine, int) { return Run(commandLine).has_value(); }

bool SimProcesses::SetCurrentDirectory(const std::string& folder) {
    const auto host = m_.HostPath(folder);
    std::error_code ec;
    // A refused folder leaves the previous current directory in force.
    if (!host || !fs::is_directory(*host, ec)) return false;
    currentDirectory_ = folder;
    return true;
}

}  // namespace qw::sim
