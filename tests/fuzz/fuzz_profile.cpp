// The profile loader: any text either makes a profile or a MachineError; a profile that
// parses makes a machine whose files all stay inside its folder.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_sandbox.h"
#include "platform/sim/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& box = qw::fuzz::TheSandbox();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const qw::sim::SimProfile p = qw::sim::ParseProfile(text, "fuzz.json");
        size_t partitions = 0;
        for (const auto& d : p.disks) partitions += d.partitions.size();
        if (partitions > 16 || p.files.size() + p.folders.size() > 32) return 0;  // keeps runs fast
    } catch (const qw::sim::MachineError&) {
        return 0;
    }
    const auto profile = box.root() / "profile.json";
    std::ofstream(profile, std::ios::binary | std::ios::trunc) << text;
    try {
        (void)qw::sim::SimMachine::Create(profile, box.root() / "pc");
    } catch (const qw::sim::MachineError&) {
    }
    box.ExpectOnly({"profile.json", "pc"});
    std::filesystem::remove_all(box.root() / "pc");
    return 0;
}
