#include "linux_machine.h"

#include <dirent.h>
#include <errno.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "linux_disks.h"
#include "linux_efi_variables.h"
#include "linux_volume.h"
#include "boottime/volume_paths.h"

namespace qw::boottime {

namespace {

std::set<std::string> BlockDevices() {
    std::set<std::string> out;
    if (DIR* d = opendir("/sys/block")) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind("sd", 0) == 0 || n.rfind("hd", 0) == 0 || n.rfind("nvme", 0) == 0) out.insert(n);
        }
        closedir(d);
    }
    return out;
}

void PauseMs(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

}  // namespace

void WaitForDisks(std::vector<std::string>& notes) {
    // Settled: at least one disk, and the same list for 1.5 s; at most 15 s in all.
    std::set<std::string> last = BlockDevices();
    int stable = 0;
    for (int i = 0; i < 150; ++i) {
        PauseMs(100);
        const auto now = BlockDevices();
        stable = (now == last && !now.empty()) ? stable + 1 : 0;
        last = now;
        if (stable >= 15) return;
    }
    notes.push_back(last.empty() ? "no disk appeared within 15 s" : "the list of disks kept changing for 15 s");
}

std::vector<DiskInfo> LinuxMachine::Disks(std::vector<std::string>& notes) { return LinuxDisks(notes); }

bool LinuxMachine::HasEfiVariables() { return LinuxHasEfiVariables(); }

std::optional<EfiVariable> LinuxMachine::ReadEfiVariable(const std::string& name, const std::string& guid,
                                                         std::string& why) {
    return LinuxReadEfiVariable(name, guid, why);
}

bool LinuxMachine::WriteEfiVariable(const std::string& name, const std::string& guid, const EfiVariable& value,
                                    std::string& why) {
    return LinuxWriteEfiVariable(name, guid, value, why);
}

std::vector<std::string> LinuxMachine::EfiVariableNames(const std::string& guid) { return LinuxEfiVariableNames(guid); }

std::unique_ptr<Volume> LinuxMachine::Mount(const PartitionInfo& partition, bool writable, std::string& why) {
    return MountLinuxVolume(partition, writable, why);
}

namespace {

// A file the tool leaves in the working folder, its name matched ignoring case; empty when absent.
std::string ToolFile(const std::string& name) {
    std::string found;
    if (DIR* d = opendir(kWorkFolder)) {
        while (dirent* e = readdir(d))
            if (LowerAscii(e->d_name) == LowerAscii(name)) found = std::string(kWorkFolder) + "/" + e->d_name;
        closedir(d);
    }
    return found;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAllTo(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

ToolResult LinuxMachine::RunImagingTool(const std::vector<std::string>& args, const std::string& jobLine) {
    ToolResult r;
    // An error file or digest of an earlier run must not pass for this one's.
    const auto errorFile = [] { return ToolFile("GHOSTERR.TXT"); };
    for (std::string old = errorFile(); !old.empty() && unlink(old.c_str()) == 0; old = errorFile()) {
    }
    for (std::string old = ToolFile(kImageDigestFile); !old.empty() && unlink(old.c_str()) == 0;
         old = ToolFile(kImageDigestFile)) {
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kImagingTool));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The tool's output goes to the screen and, copied, to the serial line beside the runner's
    // own lines, so one log shows the whole start.
    int out[2] = {-1, -1};
    const bool echo = echoFd_ >= 0 && pipe(out) == 0;
    const pid_t pid = fork();
    if (pid < 0) {
        r.why = std::string("fork: ") + std::strerror(errno);
        if (echo) {
            close(out[0]);
            close(out[1]);
        }
        return r;
    }
    if (pid == 0) {
        if (echo) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
        }
        if (chdir(kWorkFolder) != 0) _exit(126);
        setenv("QW_JOB_LINE", jobLine.c_str(), 1);
        execv(kImagingTool, argv.data());
        _exit(127);
    }
    if (echo) {
        close(out[1]);
        char buf[4096];
        ToolProgress progress(shown_.work);
        std::string line;
        for (;;) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // With the screen in graphics mode the console shows nothing of this.
            if (!screen_ || !screen_->Shown()) WriteAllTo(1, buf, static_cast<size_t>(n));
            WriteAllTo(echoFd_, buf, static_cast<size_t>(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n' || buf[i] == '\r') {
                    if (!line.empty()) ToolLine(line, progress);
                    line.clear();
                } else if (line.size() < 4096) {
                    line += buf[i];
                }
            }
        }
        if (!line.empty()) ToolLine(line, progress);
        close(out[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        r.why = std::string(kImagingTool) + " could not be started";
        r.exitStatus = 127;
    } else {
        r.started = true;
        r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string path = errorFile();
    if (!path.empty()) {
        r.errorFileFound = true;
        r.errorFile = FileBytes(path);
    }
    if (const std::string digest = ToolFile(kImageDigestFile); !digest.empty()) {
        std::string text = FileBytes(digest);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        r.imageSha256 = bootjob::ParseImageDigest(text).value_or("");
    }
    ReapChildren();
    return r;
}

// What the screen shows now, on the serial line once it is drawn ("qwrunner-screen: "), for
// whoever watches a serial console and for the boot tests' screendumps.
void LinuxMachine::NoteShown() {
    if (echoFd_ < 0 || !screen_ || !screen_->Shown()) return;
    std::string note = "qwrunner-screen: " + shown_.doing;
    if (shown_.percent >= 0) note += " " + std::to_string(shown_.percent) + "%";
    for (const auto& l : shown_.lines) note += " | " + l;
    note += "\n";
    WriteAllTo(echoFd_, note.data(), note.size());
}

void LinuxMachine::Show(const ScreenState& state) {
    shown_ = state;
    if (screen_) screen_->Show(state);
    NoteShown();
}

std::optional<int> LinuxMachine::WaitKey(uint64_t ms) {
    if (!screen_) return std::nullopt;
    return screen_->WaitKey(static_cast<int>(ms));
}

namespace {

uint64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

}  // namespace

void LinuxMachine::ToolLine(const std::string& line, ToolProgress& progress) {
    if (shown_.percent < 0 || !progress.Line(line, NowMs())) return;
    shown_.percent = progress.Percent();
    shown_.timeLeft = TimeLeftText(progress.SecondsLeft(NowMs()));
    if (screen_) screen_->Show(shown_);
    NoteShown();
}

}  // namespace qw::boottime
