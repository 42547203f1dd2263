// The machine's own files: state.json or attributes.json (the first byte chooses) either
// open with the machine or give a MachineError; an opened machine can be described.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_sandbox.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/sim_machine.h"

namespace {

const char* const kProfile = R"({"windows":{"major":6,"minor":1},"environment":{"SystemDrive":"C:"},
    "disks":[{"partitions":[{"letter":null,"size_gb":0.1},{"letter":"C"},{"letter":"D"}]}],
    "other_drives":[{"letter":"E","type":"cdrom","media":true}],
    "files":{"D:\\QWGhost\\System\\a.gho":"image"},"attributes":{"D:\\QWGhost":"H"}})";

const std::filesystem::path& Machine() {
    static const std::filesystem::path dir = [] {
        auto& box = qw::fuzz::TheSandbox();
        std::ofstream(box.root() / "profile.json") << kProfile;
        qw::sim::SimMachine::Create(box.root() / "profile.json", box.root() / "pc");
        return box.root() / "pc";
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& dir = Machine();
    static const std::string attributes = qw::sim::ReadHostFile(dir / "attributes.json");
    const bool state = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::ofstream(dir / (state ? "state.json" : "attributes.json"), std::ios::binary | std::ios::trunc) << text;
    try {
        const auto m = qw::sim::SimMachine::Open(dir);
        (void)qw::sim::DescribeMachine(m);
        (void)qw::sim::CaptureFiles(m);
    } catch (const qw::sim::MachineError&) {
    }
    if (state)
        std::filesystem::remove(dir / "state.json");
    else
        std::ofstream(dir / "attributes.json", std::ios::binary | std::ios::trunc) << attributes;
    return 0;
}
