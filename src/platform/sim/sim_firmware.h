#pragma once
// A simulated UEFI PC's firmware variables. What a UEFI PC with Windows has before anything
// changed them comes from the profile (Boot0000 "Windows Boot Manager" starting
// \EFI\Microsoft\Boot\bootmgfw.efi on the EFI system partition, BootOrder, SecureBoot, db);
// every write is kept in the machine's state, a deletion too. A BIOS PC has none. SecureBoot,
// db and BootCurrent are the firmware's: the system cannot write them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/system.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

class SimFirmware {
public:
    explicit SimFirmware(SimMachine& m) : m_(m) {}
    // Failed on a BIOS PC, as Windows answers there.
    FirmwareRead Read(const std::string& name, const std::string& guid) const;
    // Empty bytes delete. False on a BIOS PC, for read-only variables (SecureBoot, db) and for
    // a name or GUID that is none.
    bool Write(const std::string& name, const std::string& guid, const FirmwareVariable& value);
    // Every variable there now, as (GUID, name), in that order.
    std::vector<std::pair<std::string, std::string>> Names() const;
    // The firmware's own changes at a start: BootNext is consumed, BootCurrent names the entry
    // started.
    void ConsumeBootNext();
    void SetBootCurrent(uint16_t number);

    // The variables a new machine has (GUID, name) -> value.
    std::vector<std::pair<std::pair<std::string, std::string>, FirmwareVariable>> Defaults() const;

private:
    SimMachine& m_;
};

// The boot entries for people, one a line: every Boot#### ("Boot0000 \"Windows Boot Manager\"
// HD(1,GPT,<guid>)/\EFI\Microsoft\Boot\bootmgfw.efi"), BootOrder and BootNext; with
// `everything`, BootCurrent, SecureBoot and db's certificates too. None on a BIOS PC.
std::vector<std::string> FirmwareLines(const SimMachine& m, bool everything);

// db's bytes as a firmware keeps them (an EFI_SIGNATURE_LIST per certificate) with each
// certificate reduced to its subject's text, which is what the staging looks for.
std::string SimDbBytes(const std::vector<std::string>& certificates);

}  // namespace qw::sim
