#pragma once
// qwsim's boot-side commands: play the next start, show the boot configuration, write a
// volume's image.
#include <optional>
#include <ostream>
#include <string>

namespace qwsim {

// One start of the machine; prints what ran and what changed, or (json) that report as a JSON
// object with the runner's lines and the imaging tool's arguments apart. 0 when Windows or the
// RAM disk started, 1 when the PC stopped before. `toolEnds` is empty, "power-cut",
// "fails-after-writing" or "exit:N" (the imaging tool's run ends so; qw::sim::ToolEnding);
// `press` is empty, "r" or "esc": what the person presses when the RAM system asks.
int Boot(const std::string& machineDir, const std::optional<std::string>& chooseTitle, const std::string& toolEnds,
         const std::string& press, bool json, std::ostream& out);
// The boot configuration, MBR code, root files, temporary letters and pending restart.
int Show(const std::string& machineDir, std::ostream& out);
// Every firmware variable of a UEFI machine, as JSON: [{"name", "guid", "attributes", "bytes"
// (hex)}], for a qemu test that builds an OVMF variable store as the simulated PC has them;
// the readable list without `json`. 1 on a BIOS machine.
int Firmware(const std::string& machineDir, bool json, std::ostream& out);
// The pending stagings from the staging record, in plain words.
int Pending(const std::string& machineDir, std::ostream& out);
// Cancels them: 0 when cancelled or nothing was pending, 1 when something stayed (the reason
// is printed).
int Cancel(const std::string& machineDir, std::ostream& out);
// Writes an image of the volume `volume` (a letter such as "C" or "C:", or a volume id
// such as "disk0p1") to `target`: a Windows path on the machine ("D:\QWGhost\x.gho") or
// a host path.
int Snapshot(const std::string& machineDir, const std::string& volume, const std::string& target, std::ostream& out);

}  // namespace qwsim
