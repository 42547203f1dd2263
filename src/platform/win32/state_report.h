#pragma once
// The test switch: with QW_TEST_STATE_FILE set, the program writes what start-up decided
// as name=value lines (UTF-8) so that the end-to-end test can check it. Honoured only where
// TestSwitchesAllowed says so.
#include <string>

#include "app/run_state.h"
#include "app/startup.h"

namespace qw::win32 {

inline const char* const kStateFileVariable = "QW_TEST_STATE_FILE";

std::string FormatStateReport(const RunState& state, const StartupResult& result);
// False when the file cannot be written.
bool WriteStateReport(const std::string& file, const std::string& text);

}  // namespace qw::win32
