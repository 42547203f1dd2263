#include "platform/win32/state_report.h"

#include <utility>

#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

namespace qw::win32 {

std::string FormatStateReport(const RunState& state, const StartupResult& result) {
    const std::pair<const char*, const std::string*> lines[] = {
        {"WorkDir", &state.WorkDir},
        {"SystemDir", &state.SystemDir},
        {"SystemBakDir", &state.SystemBakDir},
        {"SystemBakImage", &state.SystemBakImage},
        {"DataBakDir", &state.DataBakDir},
        {"VersionLabel", &result.versionLabel},
        {"ShortcutFile", &result.shortcutFile},
    };
    std::string text;
    for (const auto& [name, value] : lines) text += std::string(name) + "=" + *value + "\n";
    return text;
}

bool WriteStateReport(const std::string& file, const std::string& text) {
    const FileHandle out(CreateFileW(Utf8ToWide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return false;
    DWORD written = 0;
    return WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace qw::win32
