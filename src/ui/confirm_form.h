#pragma once
// TForm4 (unit Bei), the confirmation dialog of the one-key page's system backup and restore.
// It is created once with the program and reused; each opening puts every control that
// differs between the two modes in place, so the modes may follow each other in any order.
#include <cstdint>
#include <optional>
#include <string>

#include "app/run_state.h"
#include "platform/api/platform.h"
#include "ui/form.h"

namespace qw::ui {

class ConfirmForm : public Form {
public:
    static constexpr int kWidth = 465;
    static constexpr int kHeight = 280;
    static constexpr const char* kImageFilter = "Files(*.GHO)|*.gho";

    ConfirmForm(Platform& platform, RunState& state, Screen& screen);

    // Backup mode for the image `imagePath` on the system drive `systemDrive` ("C:");
    // `lastBackup` is the existing image's last-access time text, nullopt when there is none.
    void PrepareBackup(const std::string& imagePath, const std::string& systemDrive,
                       const std::optional<std::string>& lastBackup);
    // Restore mode with `imagePath` as the default image.
    void PrepareRestore(const std::string& imagePath);

    // Set by the dialog's main buttons; the page resets them before each showing.
    uint8_t BackupConfirmed = 0;
    uint8_t RestoreConfirmed = 0;

    // The file-open dialog of the browse button: the chosen path, or empty on cancel.
    std::string BrowseForFile(const std::string& filter);

private:
    void Finish() { screen().Hide(*this); }

    Platform& platform_;
    RunState& state_;
};

}  // namespace qw::ui
