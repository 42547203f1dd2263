#pragma once
// General helpers used across the program: work drive, version text, shortcut, open.
#include <stdexcept>
#include <string>

#include "platform/api/platform.h"

namespace qw {

// Picks the fixed drive for the working folder and writes it ("D:") into result.
// When no drive qualifies, result keeps the value it had. Drives on a USB bus never
// qualify, even when they report themselves fixed: the boot-time imaging tool cannot see
// them, so neither an image nor a backup there could serve.
void ChooseWorkDrive(Environment& env, Drives& drives, Files& files, Volumes& volumes, std::string& result);

// Free space of a drive in GiB, rounded to two decimals; 0 when it cannot be read.
double FreeGibibytes(Drives& drives, char letter);

// "2.1.1.1001" from the program's own version resource; empty when it has none.
std::string GetFileVersionText(Program& program);

class ShortcutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a shell link starting in the target's folder. Throws ShortcutError
// "快捷方式的扩展名必须是LNK!" unless the link file ends in ".lnk" (any case).
void CreateShortcut(Shell& shell, const std::string& target, const std::string& arguments,
                    const std::string& linkFile, const std::string& description);

void OpenDocument(Shell& shell, const std::string& document);

}  // namespace qw
