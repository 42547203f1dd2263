#include "platform/sim/sim_machine.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

const char* const kMachineFile = "machine.json";

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw MachineError(file.string() + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits "C:\a\b" into components after the drive part.
std::vector<std::string> Components(const std::string& rest) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace

SimMachine SimMachine::Create(const fs::path& profileFile, const fs::path& dir) {
    const std::string text = ReadText(profileFile);
    SimMachine m(dir, ParseProfile(text, profileFile.string()));
    std::error_code ec;
    fs::create_directories(dir / "volumes", ec);
    if (ec) throw MachineError(dir.string() + ": cannot create the machine folder (" + ec.message() + ")");
    {
        std::ofstream out(dir / kMachineFile, std::ios::binary);
        out << text;
        if (!out) throw MachineError((dir / kMachineFile).string() + ": cannot be written");
    }
    for (const auto& d : m.profile_.disks)
        for (const auto& p : d.partitions) fs::create_directories(m.VolumeFolder(p));

    const auto j = nlohmann::json::parse(text);
    for (const auto& f : j.value("folders", nlohmann::json::array())) {
        const auto host = m.HostPath(f.get<std::string>());
        if (!host) throw MachineError(profileFile.string() + ": folder " + f.get<std::string>() + " is on no volume");
        fs::create_directories(*host);
    }
    const auto initialFiles = j.value("files", nlohmann::json::object());
    for (const auto& [name, content] : initialFiles.items()) {
        const auto host = m.HostPath(name);
        if (!host) throw MachineError(profileFile.string() + ": file " + name + " is on no volume");
        fs::create_directories(host->parent_path());
        std::ofstream(*host, std::ios::binary) << content.get<std::string>();
    }
    return m;
}

SimMachine SimMachine::Open(const fs::path& dir) {
    const fs::path file = dir / kMachineFile;
    if (!fs::is_regular_file(file)) throw MachineError(file.string() + ": no simulated machine here (missing " + kMachineFile + ")");
    return SimMachine(dir, ParseProfile(ReadText(file), file.string()));
}

const SimPartition* SimMachine::PartitionOfLetter(char letter) const {
    letter = ToUpperAscii(letter);
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions)
            if (p.letter == letter) return &p;
    return nullptr;
}

const SimDisk* SimMachine::DiskOfLetter(char letter) const {
    letter = ToUpperAscii(letter);
    for (const auto& d : profile_.disks)
        for (const auto& p : d.partitions)
            if (p.letter == letter) return &d;
    return nullptr;
}

fs::path SimMachine::VolumeFolder(const SimPartition& partition) const { return dir_ / "volumes" / partition.volumeId; }

std::optional<fs::path> SimMachine::HostPath(const std::string& windowsPath) const {
    std::string path = windowsPath;
    const std::string& cwd = profile_.currentDirectory;
    if (path.size() >= 2 && path[1] == ':') {
        // "C:x" without a backslash is relative to the drive's root here (one current folder per machine).
    } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
        path = cwd.substr(0, 2) + path;  // rooted on the current drive
    } else {
        path = cwd + "\\" + path;
    }
    const SimPartition* part = PartitionOfLetter(path[0]);
    if (!part) return std::nullopt;
    fs::path host = VolumeFolder(*part);
    for (const auto& c : Components(path.substr(2))) {
        if (c == ".") continue;
        if (c == "..") {
            if (host != VolumeFolder(*part)) host = host.parent_path();
            continue;
        }
        fs::path next = host / c;
        std::error_code ec;
        if (!fs::exists(next, ec) && fs::is_directory(host, ec)) {
            // Windows names ignore case.
            for (const auto& e : fs::directory_iterator(host, ec))
                if (EqualsIgnoreAsciiCase(e.path().filename().string(), c)) {
                    next = e.path();
                    break;
                }
        }
        host = next;
    }
    return host;
}

void SimMachine::LogEvent(const std::string& line) const {
    std::ofstream(dir_ / "events.log", std::ios::app | std::ios::binary) << line << '\n';
}

}  // namespace qw::sim
