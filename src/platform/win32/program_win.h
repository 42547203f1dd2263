#pragma once
// The running program file: its path and its version resource.
#include "platform/api/program.h"

namespace qw::win32 {

class Win32Program : public Program {
public:
    std::string FilePath() override;
    std::optional<FileVersionWords> FileVersion() override;
    std::vector<std::string> Arguments() override;
};

// The running program's full path in UTF-16, for the W calls.
std::wstring ProgramPathWide();

}  // namespace qw::win32
