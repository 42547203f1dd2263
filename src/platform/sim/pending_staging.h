#pragma once
// What a simulated PC will do at its next starts because of a staging, in plain words: for
// each RAM disk laid down, where it lies, whether it is reached (the one-time default or a
// menu entry), what its job reads and writes, by the imaging tool's numbers and by letter.
#include <string>

#include "platform/sim/sim_machine.h"

namespace qw::sim {

// Lines for `qwsim show`; "no staging is pending" when no RAM disk is laid down.
std::string DescribePendingStagings(const SimMachine& m);

}  // namespace qw::sim
