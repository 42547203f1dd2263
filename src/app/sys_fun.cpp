/*
 * Small helpers over the platform interfaces, keeping no state between calls. The largest,
 * ChooseWorkDrive, walks the drive letters and compares them by FreeGibibytes.
 */
#include "app/sys_fun.h"

#include <cstdio>
#include <cstdlib>

#include "util/text.h"

namespace qw {

double FreeGibibytes(Drives& drives, char letter) {
    const auto space = drives.FreeSpace(letter);
    if (!space) return 0.0;
    // The first factor is made a double so that the whole product is computed in floating point
    // and cannot overflow an integer.
    double gib = static_cast<double>(space->freeClusters) * space->bytesPerSector * space->sectorsPerCluster;
    gib = gib / 1024 / 1024 / 1024;
    // Formatted with two decimals and read back, so near-equal drives tie.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", gib);
    return std::strtod(text, nullptr);
}

void ChooseWorkDrive(Environment& env, Drives& drives, Files& files, Volumes& volumes, std::string& result) {
    const std::string systemDrive = env.Get("SystemDrive").value_or("");
    std::string best;
    double bestFree = 0.0;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if (drives.DriveType(letter) != kDriveFixed) continue;
        if (volumes.BusType(letter) == kBusTypeUsb) continue;
        const std::string drive = std::string(1, letter) + ":";
        // A working folder from an earlier run settles the choice at once, whatever the free
        // space, unless it lies on the system drive.
        if (files.FolderExists(drive + "\\QWGhost") && drive != systemDrive) {
            result = drive;
            return;
        }
        const double free = FreeGibibytes(drives, letter);
        if (free > bestFree) {
            bestFree = free;
            best = drive;
        }
        // Rewritten for each drive that qualifies, so the system drive stands only until another
        // one turns up. With C: as system drive and 50 GiB free, result is "C:" first; D: with 20
        // GiB does not beat it, but keep is the system drive, so result becomes "D:".
        const std::string keep = best.empty() ? drive : best;
        result = keep == systemDrive ? drive : keep;
    }
}

std::string GetFileVersionText(Program& program) {
    const auto v = program.FileVersion();
    if (!v) return "";
    // Each half packs two 16-bit numbers: high 0x00020001 and low 0x000103E9 give "2.1.1.1001".
    return std::to_string(v->high >> 16) + "." + std::to_string(v->high & 0xFFFF) + "." +
           std::to_string(v->low >> 16) + "." + std::to_string(v->low & 0xFFFF);
}

void CreateShortcut(Shell& shell, const std::string& target, const std::string& arguments,
                    const std::string& linkFile, const std::string& description) {
    if (ToUpperAscii(ExtensionOf(linkFile)) != ".LNK") throw ShortcutError("快捷方式的扩展名必须是LNK!");
    ShellLink link{target, arguments, FolderPartWithSlash(target), description};
    (void)shell.SaveShellLink(linkFile, link);  // failures of the link steps are not reported
}

void OpenDocument(Shell& shell, const std::string& document) { shell.OpenDocument(document); }

}  // namespace qw
