// qwsim: create simulated PCs and run the program's work on them from a shell.
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "build_config.h"
#include "inspect/registry_path.h"
#include "inspect/windows_version.h"
#include "platform/sim/sim_platform.h"

namespace {

using qw::sim::MachineError;
using qw::sim::SimMachine;
using qw::sim::SimPlatform;

const char* const kUsage =
    "usage:\n"
    "  qwsim new --profile FILE --dir DIR\n"
    "  qwsim start --machine DIR\n"
    "  qwsim version --machine DIR\n"
    "  qwsim reg --machine DIR PATH VALUE [--dword]\n";

struct Args {
    std::map<std::string, std::string> options;  // --name value
    std::vector<std::string> flags;              // --name alone
    std::vector<std::string> positional;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Args Parse(int argc, char** argv, const std::vector<std::string>& valueOptions) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            const std::string name = s.substr(2);
            bool takesValue = false;
            for (const auto& v : valueOptions) takesValue |= v == name;
            if (takesValue) {
                if (i + 1 >= argc) throw UsageError("option " + s + " needs a value");
                a.options[name] = argv[++i];
            } else {
                a.flags.push_back(name);
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

std::string Need(const Args& a, const std::string& name) {
    const auto it = a.options.find(name);
    if (it == a.options.end()) throw UsageError("missing --" + name);
    return it->second;
}

bool Has(const Args& a, const std::string& flag) {
    for (const auto& f : a.flags)
        if (f == flag) return true;
    return false;
}

int CmdNew(const Args& a) {
    const SimMachine m = SimMachine::Create(Need(a, "profile"), Need(a, "dir"));
    std::cout << "created " << m.dir().string() << (m.profile().description.empty() ? "" : ": ")
              << m.profile().description << "\n";
    return 0;
}

int CmdStart(const Args& a) {
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    qw::RunState state;
    const qw::StartupResult r = qw::RunStartup(sp.platform(), state, qw::build::kServerBase);
    m.LogEvent("navigate " + r.statsUrl);
    const std::pair<const char*, const std::string*> lines[] = {
        {"WorkDir", &state.WorkDir},         {"SystemDir", &state.SystemDir},
        {"SystemBakDir", &state.SystemBakDir}, {"SystemBakImage", &state.SystemBakImage},
        {"DataBakDir", &state.DataBakDir},   {"ReinstallTitle", &state.ReinstallTitle},
        {"RestoreTitle", &state.RestoreTitle}, {"SoftUrl", &state.SoftUrl},
        {"SoftUrl111", &state.SoftUrl111},   {"SoftUrl11", &state.SoftUrl11},
        {"QqPageUrl", &state.QqPageUrl},     {"SharePageUrl", &state.SharePageUrl},
        {"StatsPageUrl", &r.statsUrl},       {"VersionLabel", &r.versionLabel},
        {"ShortcutFile", &r.shortcutFile},
    };
    for (const auto& [name, value] : lines) std::cout << name << "=" << *value << "\n";
    return 0;
}

int CmdVersion(const Args& a) {
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    auto& p = sp.platform();
    qw::RegistryReader reader(p.registry, p.system);
    std::cout << qw::GetWindowsGeneration(p.system) << "\n"
              << qw::GetWindowsEditionName(p.system, reader) << "\n"
              << qw::GetBitnessText(p.system) << "\n";
    return 0;
}

int CmdReg(const Args& a) {
    if (a.positional.size() != 2) throw UsageError("reg needs PATH and VALUE");
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    qw::RegistryReader reader(sp.platform().registry, sp.platform().system);
    if (Has(a, "dword"))
        std::cout << reader.ReadRegDword(a.positional[0], a.positional[1]) << "\n";
    else
        std::cout << reader.ReadRegString(a.positional[0], a.positional[1]) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::cout << kUsage;
        return argc < 2 ? 2 : 0;
    }
    const std::string cmd = argv[1];
    try {
        const std::vector<std::string> valueOptions = {"profile", "dir", "machine"};
        const Args a = Parse(argc, argv, valueOptions);
        if (cmd == "new") return CmdNew(a);
        if (cmd == "start") return CmdStart(a);
        if (cmd == "version") return CmdVersion(a);
        if (cmd == "reg") return CmdReg(a);
        throw UsageError("unknown command " + cmd);
    } catch (const UsageError& e) {
        std::cerr << "qwsim: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const MachineError& e) {
        std::cerr << "qwsim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "qwsim: " << cmd << " failed: " << e.what() << "\n";
        return 2;
    }
}
