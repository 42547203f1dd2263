#include "deploy/boot_route.h"

#include "deploy/bcd_route.h"
#include "deploy/boot_ini_route.h"

namespace qw {

const BootRoute* ChooseBootRoute(int generation) {
    // The only place that tells the families apart by number. UEFI PCs are refused before
    // the route matters (the flows' firmware check).
    if (generation == 5) return &BootIniRoute();
    if (generation == 6) return &BcdBootSectorRoute();
    return nullptr;
}

int RecordedGenerationOf(const std::string& value) {
    for (const BootRoute* route : {&BootIniRoute(), &BcdBootSectorRoute()})
        if (value == std::to_string(route->RecordedGeneration())) return route->RecordedGeneration();
    return 0;
}

}  // namespace qw
