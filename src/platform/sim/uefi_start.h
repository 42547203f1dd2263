#pragma once
// What a simulated UEFI firmware starts: BootNext (consumed), else a firmware entry chosen in
// its boot menu, else BootOrder in order; an entry's GPT partition GUID and file name what it
// starts. Windows Boot Manager is played by the boot simulator; one of our sets' shim starts
// GRUB and the RAM system when its folder holds the set's five payloads and Secure Boot lets
// shim through (db trusting one of its signers). Each entry that cannot start is a step, and
// the firmware goes on with the next.
#include <optional>
#include <string>
#include <vector>

#include "boottime/boot_request.h"
#include "platform/sim/payload_identity.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

struct UefiStart {
    enum class Kind {
        NoEntries,    // neither BootNext nor BootOrder: the firmware's default path on the ESP
        BootManager,  // Windows Boot Manager from `partition`
        RamSystem,    // our set: GRUB passes `request`
        Nothing,      // every entry failed (`failure`)
    } kind = Kind::NoEntries;
    const SimPartition* partition = nullptr;
    boottime::BootRequest request;
    std::string failure;
    bool choiceTaken = false;  // the chosen title was a firmware entry's description
};

// Plays the firmware's part of one start, with its steps; changes BootNext and BootCurrent
// as a firmware does.
UefiStart PlayUefiFirmware(SimMachine& m, const PayloadIdentity& payloads, const std::optional<std::string>& choose,
                           std::vector<std::string>& steps);

}  // namespace qw::sim
