#pragma once
// The tray icon as the main window wants it; the renderer shows it and cycles the pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace qw::ui {

struct TrayIcon {
    std::string hint;
    std::string icon;                      // the picture shown when not cycling
    std::vector<std::string> pictureList;  // the pictures cycled through
    int cycleInterval = 0;                 // milliseconds
    bool cycling = false;
    uint64_t revision = 0;
};

}  // namespace qw::ui
