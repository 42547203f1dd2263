#include "platform/sim/sim_tools.h"

#include <fstream>
#include <sstream>

#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_codec.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_volumes.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

class SimBcdHost : public bcd::BcdEditorHost {
public:
    explicit SimBcdHost(SimMachine& m) : m_(m), fileOps_(m, codec_) {}

    std::optional<std::string> ReadSystemStore() override {
        const auto file = StoreFile();
        std::error_code ec;
        if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    bool WriteSystemStore(const std::string& text) override {
        const auto file = StoreFile();
        if (!file) return false;
        std::ofstream out(*file, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    }

    bool WriteFile(const std::string& path, const std::string& bytes) override {
        return fileOps_.WriteFile(path, bytes);
    }

    std::optional<std::string> ReadFile(const std::string& path) override { return fileOps_.ReadFile(path); }

    std::optional<std::string> PartitionDevice(const std::string& name) override {
        const SimPartition* p = nullptr;
        if (name.size() == 2 && name[1] == ':')
            p = m_.PartitionOfLetter(name[0]);
        else
            p = PartitionOfDevice(m_, name);
        if (!p) return std::nullopt;
        return VolumeDevicePath(m_, *p);
    }

    std::string CurrentEntryId(const bcd::BcdStore& store) override { return CurrentEntryIdOf(m_, store); }

private:
    std::optional<fs::path> StoreFile() const {
        const StoreLocation where = SystemStoreLocation(m_);
        if (!where.partition) return std::nullopt;
        return PathInVolume(m_.VolumeFolder(*where.partition), where.path);
    }

    SimMachine& m_;
    IconvCodec codec_;
    SimFileOps fileOps_;
};

// Logs each line a tool prints, under the tool's name.
void LogOutput(const SimMachine& m, const std::string& tool, const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) m.LogEvent(tool + ": " + line);
}

std::string FileNameOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsDigits(const std::string& s) {
    return !s.empty() && s.size() < 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string CurrentEntryIdOf(const SimMachine& m, const bcd::BcdStore& store) {
    const SimPartition* windows = m.WindowsPartition();
    if (!windows) return "";
    const std::string device = "partition=" + VolumeDevicePath(m, *windows);
    for (const auto& o : store.objects)
        if (o.application == "osloader" && EqualsIgnoreAsciiCase(o.Element("osdevice"), device)) return o.id;
    return "";
}

std::unique_ptr<bcd::BcdEditorHost> MakeSimBcdHost(SimMachine& m) { return std::make_unique<SimBcdHost>(m); }

uint32_t RunSimBcdEdit(SimMachine& m, const std::string& commandLine) {
    SimBcdHost host(m);
    const bcd::BcdResult r = bcd::RunBcdEdit(commandLine, host);
    LogOutput(m, "bcdedit", r.output);
    return r.exitCode;
}

// "DSPT.EXE D /mbr /noback /y": writes standard MBR code to 0-based disk D.
uint32_t RunSimMbrTool(SimMachine& m, const std::string& commandLine) {
    const auto args = bcd::SplitArguments(commandLine);
    std::optional<uint32_t> disk;
    bool mbr = false, confirmed = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string a = ToLowerAscii(args[i]);
        if (IsDigits(a) && !disk) {
            disk = static_cast<uint32_t>(std::stoul(a));
        } else if (a == "/mbr") {
            mbr = true;
        } else if (a == "/y") {
            confirmed = true;
        } else if (a != "/noback") {
            m.LogEvent("dspt: unknown argument " + args[i]);
            return 1;
        }
    }
    if (!disk || !mbr) {
        m.LogEvent("dspt: needs a disk number and /mbr");
        return 1;
    }
    if (!confirmed) {
        // Without /y the tool waits for a key press in its hidden console.
        m.LogEvent("dspt: waits for a confirmation that nobody can give");
        return 1;
    }
    for (const auto& d : m.profile().disks)
        if (d.number == *disk) {
            m.SetStateValue(MbrCodeStateKey(*disk), "standard");
            m.LogEvent("dspt: standard MBR code written to disk " + std::to_string(*disk));
            return 0;
        }
    m.LogEvent("dspt: there is no disk " + std::to_string(*disk));
    return 1;
}

// "cmd /c shutdown /r /t 0": records the restart; the boot simulator plays it.
uint32_t RunSimCmd(SimMachine& m, const std::string& commandLine) {
    auto args = bcd::SplitArguments(commandLine);
    size_t i = 0;  // the shutdown program's argument
    if (ToLowerAscii(FileNameOf(args[0])).rfind("cmd", 0) == 0) {
        if (args.size() < 3 || (ToLowerAscii(args[1]) != "/c" && ToLowerAscii(args[1]) != "/k")) {
            m.LogEvent("cmd: only \"cmd /c <command>\" is emulated");
            return 1;
        }
        i = 2;
    }
    const std::string program = ToLowerAscii(FileNameOf(args[i]));
    if (program != "shutdown" && program != "shutdown.exe") {
        m.LogEvent("cmd: '" + program + "' is not emulated");
        return 1;
    }
    bool restart = false;
    for (size_t k = i + 1; k < args.size(); ++k) {
        const std::string a = ToLowerAscii(args[k]);
        if (a == "/r") {
            restart = true;
        } else if (a == "/t" && k + 1 < args.size() && IsDigits(args[k + 1])) {
            ++k;
        } else if (a != "/f") {
            m.LogEvent("shutdown: unknown argument " + args[k]);
            return 1;
        }
    }
    if (!restart) {
        m.LogEvent("shutdown: only restarts are emulated");
        return 1;
    }
    m.SetStateValue(kRestartRequestedKey, "1");
    m.LogEvent("restart requested");
    return 0;
}

void RegisterSimTools(SimProcesses& processes) {
    processes.RegisterTool("bcdedit.exe", [](SimMachine& m, const std::string& line, const std::string&) {
        return RunSimBcdEdit(m, line);
    });
    processes.RegisterTool(
        "dspt.exe", [](SimMachine& m, const std::string& line, const std::string&) { return RunSimMbrTool(m, line); });
    processes.RegisterTool(
        "cmd.exe", [](SimMachine& m, const std::string& line, const std::string&) { return RunSimCmd(m, line); }, true);
    processes.RegisterTool(
        "shutdown.exe", [](SimMachine& m, const std::string& line, const std::string&) { return RunSimCmd(m, line); },
        true);
}

}  // namespace qw::sim
