#pragma once
// Whether this run may stage the project's stand-in payloads. A build that carries
// stand-ins stages them only in the explicit test mode, asked for on the command line,
// and only inside Wine: on a real PC it refuses, whatever the command line says.
#include <string>

namespace qw::win32 {

// The command-line switch of the test mode.
inline constexpr wchar_t kStandInTestSwitch[] = L"--stand-in-test-mode";

// True when one of the arguments after the program is exactly the switch (case ignored).
bool HasStandInTestSwitch(const std::wstring& commandLine);
// True when the program runs inside Wine (its ntdll exports wine_get_version).
bool RunningUnderWine();
// The decision the staging flows receive as allowStandIns, from this process's command line.
bool StandInTestModeAllowed();
// Whether the test switches (the environment variables QW_TEST_UI_DIR and
// QW_TEST_STATE_FILE, docs/test-switches.md) are read at all: only where the stand-in test
// mode can exist, inside Wine and in a build that carries stand-ins. A shipped build, and
// any build on a real PC, ignores them.
bool TestSwitchesAllowed(bool carriesStandIns);

}  // namespace qw::win32
