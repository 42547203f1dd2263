#pragma once
#include <cstdint>
#include <ostream>

namespace qwsim {

// Plays the staging scenarios on `count` generated layouts from `first` on, spread over
// `jobs` threads; prints the counts and the first violations. Exit 1 when any was found.
int SoakLayouts(uint64_t first, uint64_t count, bool allScenarios, unsigned jobs, std::ostream& out);

}  // namespace qwsim
