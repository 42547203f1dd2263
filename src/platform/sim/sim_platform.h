#pragma once
// The platform services of a simulated PC.
#include <deque>

#include "platform/api/platform.h"
#include "platform/sim/sim_codec.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_folder_ops.h"
#include "platform/sim/sim_http.h"
#include "platform/sim/sim_image_info.h"
#include "platform/sim/sim_libraries.h"
#include "platform/sim/payload_identity.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_resources.h"
#include "platform/sim/sim_tools.h"
#include "platform/sim/sim_volumes.h"

namespace qw::sim {

class SimEnvironment : public Environment {
public:
    explicit SimEnvironment(SimMachine& m) : m_(m) {}
    std::optional<std::string> Get(const std::string& name) override;

private:
    SimMachine& m_;
};

class SimRegistry : public Registry {
public:
    explicit SimRegistry(SimMachine& m) : m_(m) {}
    std::optional<RegValue> Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                  bool view64) override;
    std::optional<std::vector<std::string>> SubKeys(uint32_t root, const std::string& subKey, bool view64) override;

private:
    // The profile's keys and, unless the profile gives its own, the BIOS disk list the boot
    // loader leaves under HARDWARE (key path as written -> values).
    std::map<std::string, std::map<std::string, RegValue>> Keys() const;
    SimMachine& m_;
};

class SimSystemInfo : public SystemInfo {
public:
    explicit SimSystemInfo(SimMachine& m) : m_(m) {}
    std::optional<VersionRecord> Version() override { return m_.profile().version; }
    uint16_t ProcessorArchitecture() override { return m_.profile().processorArchitecture; }
    int ServerR2Metric() override { return m_.profile().serverR2; }
    std::optional<bool> IsWow64Process() override { return m_.profile().wow64; }
    std::optional<uint16_t> NativeProcessorArchitecture() override { return m_.profile().nativeArchitecture; }
    Firmware BootFirmware() override { return m_.profile().firmware; }
    uint32_t ThreadLocale() override { return m_.profile().threadLocale; }
    FirmwareRead ReadFirmwareVariable(const std::string& name, const std::string& guid) override;
    bool WriteFirmwareVariable(const std::string& name, const std::string& guid, const FirmwareVariable& value) override;

private:
    SimMachine& m_;
};

class SimDrives : public Drives {
public:
    explicit SimDrives(SimMachine& m) : m_(m) {}
    uint32_t DriveType(char letter) override;
    std::optional<FreeSpaceInfo> FreeSpace(char letter) override;
    std::optional<uint64_t> TotalBytes(char letter) override;
    std::optional<VolumeInfo> Volume(char letter) override;

private:
    SimMachine& m_;
};

class SimFiles : public Files {
public:
    explicit SimFiles(SimMachine& m) : m_(m) {}
    bool FolderExists(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool CreateFolders(const std::string& path) override;
    bool RemoveEmptyFolder(const std::string& path) override;
    std::optional<uint64_t> FileSize(const std::string& path) override;

private:
    SimMachine& m_;
};

class SimProgram : public Program {
public:
    explicit SimProgram(SimMachine& m) : m_(m) {}
    std::string FilePath() override { return m_.profile().programPath; }
    std::vector<std::string> Arguments() override { return m_.profile().programArguments; }
    // The simulated program carries the version resource of this build.
    std::optional<FileVersionWords> FileVersion() override;

private:
    SimMachine& m_;
};

// Shell links are kept as small text files that record the link's fields.
class SimShell : public Shell {
public:
    explicit SimShell(SimMachine& m) : m_(m) {}
    bool SaveShellLink(const std::string& linkFile, const ShellLink& link) override;
    std::optional<ShellLink> LoadShellLink(const std::string& linkFile) override;
    void OpenDocument(const std::string& document) override;
    // A plain copy; the progress box's title is logged.
    bool CopyFileWithProgress(const std::string& from, const std::string& to, const std::string& title) override;

private:
    SimMachine& m_;
};

// Message boxes are logged to the machine's event log. Questions take the scripted answers
// in order; with none left the answer is No, the choice that changes nothing.
class SimDialogs : public Dialogs {
public:
    explicit SimDialogs(SimMachine& m) : m_(m) {}
    void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override;
    DialogAnswer AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // The file-open dialog gives the scripted paths in order; with none left the user cancels.
    std::string BrowseForFile(const std::string& filter) override;
    void ScriptAnswer(DialogAnswer answer) { answers_.push_back(answer); }
    void ScriptBrowse(std::string path) { browses_.push_back(std::move(path)); }
    int questionsAsked() const { return questionsAsked_; }

private:
    SimMachine& m_;
    std::deque<DialogAnswer> answers_;
    std::deque<std::string> browses_;
    int questionsAsked_ = 0;
};

// Owns one of each service for a machine. The payloads come from the build's payload
// folder unless another is given.
class SimPlatform {
public:
    explicit SimPlatform(SimMachine& m, std::filesystem::path payloadFolder = BuiltInPayloadFolder())
        : env_(m),
          registry_(m),
          system_(m),
          drives_(m),
          files_(m),
          program_(m),
          shell_(m),
          volumes_(m),
          fileOps_(m, codec_),
          processes_(m),
          resources_(payloadFolder),
          dialogs_(m),
          libraries_([&m](const std::string& path) { return m.HostPath(path); }),
          folders_(m, codec_),
          http_(m),
          power_(m),
          images_(m),
          platform_{env_,       registry_,  system_,  drives_, files_,     program_, shell_, volumes_, fileOps_,
                    processes_, resources_, dialogs_, codec_,  libraries_, folders_, clock_, http_,    power_,
                    images_} {
        RegisterSimTools(processes_);
        // The boot simulator knows real payloads by the manifest of the folder they came from.
        resources_.OnFirstUse([&m, folder = std::move(payloadFolder)] { RememberPayloadFolder(m, folder); });
    }
    Platform& platform() { return platform_; }
    SimProcesses& processes() { return processes_; }
    SimDialogs& dialogs() { return dialogs_; }
    SimClock& clock() { return clock_; }
    SimHttp& http() { return http_; }
    SimPower& power() { return power_; }

private:
    SimEnvironment env_;
    SimRegistry registry_;
    SimSystemInfo system_;
    SimDrives drives_;
    SimFiles files_;
    SimProgram program_;
    SimShell shell_;
    SimVolumes volumes_;
    IconvCodec codec_;
    SimFileOps fileOps_;
    SimProcesses processes_;
    FolderResources resources_;
    SimDialogs dialogs_;
    HostLibraries libraries_;
    SimFolderOps folders_;
    SimClock clock_;
    SimHttp http_;
    SimPower power_;
    SimImageInfo images_;
    Platform platform_;
};

}  // namespace qw::sim
