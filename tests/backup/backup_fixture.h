#pragma once
// A simulated Windows 7 PC with personal folders for the backup tests: the "Shell Folders"
// values name them, the "User Shell Folders" values name where the system would look
// without them, D: is the work drive, and the clock is frozen at 9:07 on 5 January 2024.
#include <string>
#include <vector>

#include "ui/ui_fixture.h"

namespace qw::test {

inline const char* const kDocs = "C:\\Users\\user\\Documents";
inline const char* const kFavs = "C:\\Users\\user\\Favorites";
inline const char* const kDesk = "C:\\Users\\user\\Desktop";
inline const char* const kCommon = "C:\\Users\\Public\\Desktop";
inline const char* const kDataBak = "D:\\QWGhost\\资料备份";
inline const char* const kStamp = "2024/01/05  09:07";

// `shellFolders` are the HKCU "Shell Folders" members; the defaults name all three. `dFree` is
// the work drive's free space as the profile gives it.
inline std::string BackupProfile(const std::string& shellFolders = R"("Personal": "C:\\Users\\user\\Documents",
                   "Favorites": "C:\\Users\\user\\Favorites", "Desktop": "C:\\Users\\user\\Desktop")",
                                 const std::string& dFree = R"("free_gb": 90)") {
    return R"({"windows": {"major": 6, "minor": 1},
      "environment": {"SystemDrive": "C:", "SystemRoot": "C:\\Windows", "TEMP": "C:\\Temp",
                      "windir": "C:\\Windows", "USERPROFILE": "C:\\Users\\user", "PUBLIC": "C:\\Users\\Public"},
      "program": "C:\\Tools\\qingwei.exe",
      "registry": {
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders":
          {"Common Desktop": "C:\\Users\\Public\\Desktop"},
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders": {)" +
           shellFolders + R"(},
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders":
          {"Personal": "%USERPROFILE%\\Documents", "Favorites": "%USERPROFILE%\\Favorites",
           "Desktop": "%USERPROFILE%\\Desktop"}},
      "folders": ["C:\\Temp", "C:\\Windows", "C:\\Users\\user\\Documents", "C:\\Users\\user\\Favorites",
                  "C:\\Users\\user\\Desktop", "C:\\Users\\Public\\Desktop"],
      "files": {"C:\\Tools\\qingwei.exe": "program"},
      "disks": [{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20, "windows": true},
                                {"letter": "D", "size_gb": 150, )" +
           dFree + R"(}]}]})";
}

class BackupPc : public UiMachine {
public:
    explicit BackupPc(const std::string& profile = BackupProfile()) : UiMachine(profile) {
        sim().clock().Freeze(LocalTime{2024, 1, 5, 9, 7, 0}, 0, 50);
    }
    void SetAttributes(const std::string& path, uint32_t attributes) {
        ASSERT_TRUE(platform().fileOps.SetAttributes(path, attributes)) << path;
    }
    void Lock(const std::vector<std::string>& paths) {
        std::string lines;
        for (const auto& p : paths) lines += p + "\n";
        machine().SetStateValue(sim::kLockedFilesState, lines);
    }
    bool Folder(const std::string& path) { return platform().files.FolderExists(path); }
    // Clicks the toggles of the named check boxes on, by their click labels.
    void TurnOn(const std::vector<std::string>& labels) {
        for (const auto& l : labels) main.Click(l);
    }
};

}  // namespace qw::test
