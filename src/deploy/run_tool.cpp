#include "deploy/run_tool.h"

#include "util/text.h"

namespace qw {

namespace {

constexpr uint32_t kStillActive = 259;

std::string ProgramOf(const std::string& commandLine) {
    const auto b = commandLine.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    if (commandLine[b] == '"') {
        const auto e = commandLine.find('"', b + 1);
        return commandLine.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
    }
    const auto e = commandLine.find(' ', b);
    return commandLine.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

}  // namespace

std::string EnvValue(Platform& platform, const char* name) { return platform.env.Get(name).value_or(""); }

void DeleteToolFile(Platform& platform, const std::string& path) {
    (void)platform.fileOps.SetAttributes(path, kAttrArchive);
    (void)platform.fileOps.DeleteFile(path);
}

RunResult RunAndWait(Platform& platform, const std::string& commandLine, int32_t waitMs, int showMode,
                     const uint8_t& quitRequested) {
    RunResult r;
    const std::string folder = FolderPartWithSlash(ProgramOf(commandLine));
    if (!folder.empty() && platform.files.FolderExists(folder)) (void)platform.processes.SetCurrentDirectory(folder);

    if (auto process = platform.processes.Start(commandLine, showMode)) {
        r.started = true;
        if (waitMs == kWaitForever) {
            while (!quitRequested) {
                r.finished = process->Wait(100);
                platform.processes.PumpMessages();
                if (r.finished) break;
            }
        } else {
            r.finished = process->Wait(static_cast<uint32_t>(waitMs));
        }
        r.exitCode = r.finished ? process->ExitCode() : kStillActive;
    }
    if (const std::string windows = EnvValue(platform, "windir"); !windows.empty())
        (void)platform.processes.SetCurrentDirectory(FolderPartWithSlash(windows));
    return r;
}

}  // namespace qw
