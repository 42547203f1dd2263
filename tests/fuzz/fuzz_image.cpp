// Image files: a file either reads as an image or is refused; an image read writes back
// the same, and restoring it onto a volume writes nothing outside the volume.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_sandbox.h"
#include "platform/sim/sim_image.h"

namespace {

qw::sim::SimMachine& Machine() {
    static qw::sim::SimMachine m = [] {
        auto& box = qw::fuzz::TheSandbox();
        std::ofstream(box.root() / "profile.json")
            << R"({"windows":{"major":5,"minor":1},"boot_files":false,"disks":[{"partitions":[{"letter":"C"}]}]})";
        return qw::sim::SimMachine::Create(box.root() / "profile.json", box.root() / "pc");
    }();
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& m = Machine();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto image = qw::sim::ParseImage(bytes);
    if (!image) return 0;
    const std::string written = qw::sim::SerializeImage(*image);
    const auto again = qw::sim::ParseImage(written);
    if (!again || qw::sim::SerializeImage(*again) != written) {
        std::fprintf(stderr, "an image read does not write back the same\n");
        std::abort();
    }
    if (image->partitions.empty()) return 0;
    qw::sim::ReplaceVolume(m, m.profile().disks[0].partitions[0], image->partitions[0]);
    auto& box = qw::fuzz::TheSandbox();
    box.ExpectOnly({"profile.json", "pc"});
    for (const auto& e : std::filesystem::directory_iterator(m.dir() / "volumes"))
        if (e.path().filename() != "disk0p1") {
            std::fprintf(stderr, "write outside the volume: %s\n", e.path().c_str());
            std::abort();
        }
    return 0;
}
