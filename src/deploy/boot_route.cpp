#include "deploy/boot_route.h"

#include "deploy/bcd_route.h"
#include "deploy/boot_ini_route.h"
#include "deploy/uefi_route.h"

namespace qw {

const BootRoute* ChooseBootRoute(int generation, Firmware firmware) {
    // The only place that tells the families and firmwares apart. The XP family knows no UEFI;
    // firmware that cannot be asked boots through BIOS.
    if (generation == 5) return firmware == Firmware::Uefi ? nullptr : &BootIniRoute();
    if (generation == 6) return firmware == Firmware::Uefi ? &UefiFirmwareRoute() : &BcdBootSectorRoute();
    return nullptr;
}

const BootRoute* RouteOfRecord(const StagingEntry& s) {
    return ChooseBootRoute(s.generation, s.uefi ? Firmware::Uefi : Firmware::Bios);
}

int RecordedGenerationOf(const std::string& value) {
    for (const BootRoute* route : {&BootIniRoute(), &BcdBootSectorRoute(), &UefiFirmwareRoute()})
        if (value == std::to_string(route->RecordedGeneration())) return route->RecordedGeneration();
    return 0;
}

}  // namespace qw
