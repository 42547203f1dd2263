#pragma once
// The Machine of a real PC booted into the RAM system (Linux, i386).
#include "boottime/machine.h"
#include "linux_screen.h"

namespace qw::boottime {

inline constexpr const char* kImagingTool = "/sbin/qwghost";
inline constexpr const char* kWorkFolder = "/tmp";  // the runner's folder in RAM

class LinuxMachine : public Machine {
public:
    // `echoFd` (the serial line, or -1) receives a copy of the imaging tool's output.
    // `screen` (or nullptr) shows the boot-time screen.
    explicit LinuxMachine(int echoFd = -1, LinuxScreen* screen = nullptr) : echoFd_(echoFd), screen_(screen) {}
    std::vector<DiskInfo> Disks(std::vector<std::string>& notes) override;
    std::unique_ptr<Volume> Mount(const PartitionInfo& partition, bool writable, std::string& why) override;
    // The tool receives its arguments in argv, starts in /tmp, and finds the job's line 1
    // unchanged in the environment variable QW_JOB_LINE.
    ToolResult RunImagingTool(const std::vector<std::string>& args, const std::string& jobLine) override;
    // Firmware variables through efivarfs (linux_efi_variables.h).
    bool HasEfiVariables() override;
    std::optional<EfiVariable> ReadEfiVariable(const std::string& name, const std::string& guid, std::string& why) override;
    bool WriteEfiVariable(const std::string& name, const std::string& guid, const EfiVariable& value, std::string& why) override;
    std::vector<std::string> EfiVariableNames(const std::string& guid) override;
    void Show(const ScreenState& state) override;
    std::optional<int> WaitKey(uint64_t ms) override;

private:
    // One line of the tool's output: the bar moves when the line says how far it is.
    void ToolLine(const std::string& line, ToolProgress& progress);
    void NoteShown();
    int echoFd_;
    LinuxScreen* screen_;
    ScreenState shown_;
};

// Waits (bounded) until the kernel's list of disks has stopped changing: the disk drivers
// find their disks after /init loaded them.
void WaitForDisks(std::vector<std::string>& notes);

}  // namespace qw::boottime
