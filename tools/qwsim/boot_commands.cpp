/*
 * Runs the shell commands for a simulated PC's boot side. Each function opens the machine from its
 * folder, passes the work to the simulator or to the program's own staging code, writes the result
 * to the stream it was given and returns the exit status. The functions share no variables: what
 * one command leaves for the next lies in the machine folder. Arguments that make no sense are
 * thrown as MachineError, so the caller has to catch it.
 */
#include "boot_commands.h"

#include <nlohmann/json.hpp>

#include "boottime/boot_log.h"
#include "deploy/cancel_staging.h"
#include "platform/api/file_ops.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_firmware.h"
#include "platform/sim/sim_image.h"
#include "platform/sim/sim_platform.h"
#include "util/text.h"

namespace qwsim {

using qw::sim::MachineError;
using qw::sim::SimMachine;
using qw::sim::SimPartition;

namespace fs = std::filesystem;

int Boot(const std::string& machineDir, const std::optional<std::string>& chooseTitle, const std::string& toolEnds,
         const std::string& press, bool json, std::ostream& out) {
    qw::sim::ToolEnding ending = qw::sim::ToolEnding::AsItGoes;
    // Assigned inside the exit:N condition, so the limit and the ending use the same parsed
    // number. The length test admits one to three digits, which also keeps stoi from overflowing:
    // "exit:1000" has 9 characters and is refused. "exit:256" is parsed, exceeds 255 and falls
    // through to the error.
    int status = -1;
    if (toolEnds == "power-cut")
        ending = qw::sim::ToolEnding::PowerCut;
    else if (toolEnds == "fails-after-writing")
        ending = qw::sim::ToolEnding::FailsAfterWriting;
    else if (toolEnds.rfind("exit:", 0) == 0 && toolEnds.size() > 5 && toolEnds.size() < 9 &&
             toolEnds.find_first_not_of("0123456789", 5) == std::string::npos &&
             (status = std::stoi(toolEnds.substr(5))) <= 255)
        ending = qw::sim::ToolEnding::Status(status);
    else if (!toolEnds.empty())
        throw MachineError("--tool-ends takes power-cut, fails-after-writing or exit:N (0 to 255), not " + toolEnds);
    // The key is set last because each assignment above replaces the whole ending.
    if (press == "r")
        ending.key = 'r';
    else if (press == "esc")
        ending.key = 27;
    else if (!press.empty())
        throw MachineError("--press takes r or esc, not " + press);
    // Opened only after both options were checked, so a mistyped one never reaches the machine.
    SimMachine m = SimMachine::Open(machineDir);
    const qw::sim::BootReport r = qw::sim::BootOnce(m, chooseTitle, ending);
    if (!json) {
        out << r.Text();
    } else {
        // For the boot tests, which compare a booted PC's runner with the simulated one.
        nlohmann::json j;
        j["outcome"] = r.outcome == qw::sim::BootOutcome::Windows   ? "windows"
                       : r.outcome == qw::sim::BootOutcome::RamDisk ? "ramdisk"
                                                                    : "nothing";
        j["ram_disk"] = r.ramDisk;
        j["failure"] = r.failure;
        const std::string prefix = qw::boottime::kLogPrefix;
        std::vector<std::string> runner;
        // rfind with position 0 matches only at the start of a step. The prefix is cut off here,
        // while "steps" keeps the same line whole.
        for (const auto& step : r.steps)
            if (step.rfind(prefix, 0) == 0) runner.push_back(step.substr(prefix.size()));
        j["runner"] = runner;
        j["steps"] = r.steps;
        j["job_line"] = r.jobLine ? nlohmann::json(*r.jobLine) : nlohmann::json(nullptr);
        j["tool_arguments"] = r.toolArguments;
        j["power_cut"] = r.powerCut;
        j["restarts_again"] = r.restartsAgain;
        j["text"] = r.Text();
        out << j.dump(2) << "\n";
    }
    // The status follows the outcome alone: a failed imaging run still gives 0 if Windows or the
    // RAM disk started.
    return r.outcome == qw::sim::BootOutcome::Nothing ? 1 : 0;
}

int Show(const std::string& machineDir, std::ostream& out) {
    out << qw::sim::DescribeMachine(SimMachine::Open(machineDir));
    return 0;
}

int Firmware(const std::string& machineDir, bool json, std::ostream& out) {
    SimMachine m = SimMachine::Open(machineDir);
    if (m.profile().firmware != qw::Firmware::Uefi) {
        out << machineDir << ": a BIOS PC has no firmware variables\n";
        return 1;
    }
    if (!json) {
        for (const auto& l : qw::sim::FirmwareLines(m, true)) out << l << "\n";
        return 0;
    }
    const qw::sim::SimFirmware fw(m);
    // Made an array explicitly, since an untouched json value would print as null instead of [].
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [guid, name] : fw.Names()) {
        const auto r = fw.Read(name, guid);
        if (!r.found()) continue;
        static const char* const kHex = "0123456789abcdef";
        std::string hex;
        // High half first, two digits for each byte: 0x0a becomes "0a", so the string can be split
        // by position.
        for (unsigned char c : r.value.bytes) hex += std::string{kHex[c >> 4], kHex[c & 15]};
        list.push_back({{"name", name}, {"guid", guid}, {"attributes", r.value.attributes}, {"bytes", hex}});
    }
    out << list.dump(2) << "\n";
    return 0;
}

int Pending(const std::string& machineDir, std::ostream& out) {
    SimMachine m = SimMachine::Open(machineDir);
    qw::sim::SimPlatform sp(m);
    out << qw::DescribePending(qw::FindPendingStagings(sp.platform()));
    return 0;
}

int Cancel(const std::string& machineDir, std::ostream& out) {
    SimMachine m = SimMachine::Open(machineDir);
    qw::sim::SimPlatform sp(m);
    const qw::CancelOutcome r = qw::CancelPendingStaging(sp.platform());
    switch (r.result) {
        case qw::CancelResult::Cancelled:
            out << "cancelled: the boot configuration and the partition roots are as before the staging\n";
            return 0;
        case qw::CancelResult::NothingPending:
            // A record that is not this PC's, or was edited, is left alone; whatever it staged
            // may still be in the boot menu, so this is no success.
            if (r.text == qw::cancel_text::kRecordIgnored) {
                out << "nothing cancelled: " << r.text << "\n";
                return 1;
            }
            out << "nothing pending\n";
            return 0;
        // The one case that leaves the switch; the shared ending below prints its reason.
        case qw::CancelResult::Failed:
            break;
    }
    out << "could not cancel: " << r.text << "\n";
    return 1;
}

int Snapshot(const std::string& machineDir, const std::string& volume, const std::string& target, std::ostream& out) {
    const SimMachine m = SimMachine::Open(machineDir);
    const SimPartition* part = nullptr;
    if (volume.size() == 1 || (volume.size() == 2 && volume[1] == ':')) part = m.PartitionOfLetter(volume[0]);
    // Volume ids are searched even when a letter matched, and a match here replaces the letter's
    // partition.
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions)
            if (qw::EqualsIgnoreAsciiCase(p.volumeId, volume)) part = &p;
    if (!part) throw MachineError(machineDir + ": no volume " + volume);

    // "D:\x.gho" lies on the machine; "D:x.gho" and "images/x.gho" are taken as host paths.
    const bool onMachine = target.size() > 2 && target[1] == ':' && (target[2] == '\\' || target[2] == '/');
    fs::path file = target;
    if (onMachine) {
        const auto host = m.HostPath(target);
        if (!host) throw MachineError(machineDir + ": no volume answers " + target);
        file = *host;
    }
    size_t files = 0, folders = 0;
    // Counted before the folder and the image are made, so a target on the same volume does not
    // count itself.
    for (const auto& e : qw::sim::CaptureVolume(m, *part).entries) (e.folder ? folders : files)++;
    std::error_code ec;
    // The error code keeps this from throwing for a bare host name such as x.gho, whose parent
    // path is empty.
    fs::create_directories(file.parent_path(), ec);
    qw::sim::WriteSnapshot(m, *part, file);
    // Needs the written file, and applies only to a target on the simulated PC.
    if (onMachine) qw::sim::StoreAttributes(m, file, qw::kAttrArchive);
    out << "image of " << part->volumeId << ": " << files << " files, " << folders << " folders -> " << target << "\n";
    return 0;
}

}  // namespace qwsim
