// Stand-in of the boot configuration editor for Wine runs: it records its command line
// and applies the command to the project's store model, kept as a text file in
// C:\Boot\BCD of the prefix (made with one Windows entry when there is none). It never
// touches the real boot configuration of any machine.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/sim/bcd_editor.h"
#include "standin_log.h"

namespace {

using qw::standin::ToUtf8;

// The Windows entry of a store made fresh here.
const char* const kWindowsEntryId = "{7e3c2a10-5b1d-4c2e-9f00-51a7d1b0c0de}";

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Env(const wchar_t* name, const char* fallback) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? ToUtf8(buffer) : std::string(fallback);
}

std::optional<std::string> ReadWhole(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(h, chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.append(chunk, got);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return bytes;
}

// CREATE_ALWAYS with normal attributes, so a protected target refuses as with the real tool.
bool WriteWhole(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                written == bytes.size());
    ok = CloseHandle(h) && ok;
    return ok;
}

// QueryDosDevice's first target of "X:"; empty when the letter is not defined.
std::string DeviceOfLetter(char letter) {
    const wchar_t name[3] = {static_cast<wchar_t>(letter), L':', 0};
    wchar_t target[1024];
    return QueryDosDeviceW(name, target, 1024) ? ToUtf8(target) : std::string();
}

class WindowsStoreHost : public qw::bcd::BcdEditorHost {
public:
    WindowsStoreHost() : systemDrive_(Env(L"SystemDrive", "C:")), storeFile_(systemDrive_ + "\\Boot\\BCD") {}

    std::optional<std::string> ReadSystemStore() override {
        if (auto text = ReadWhole(Wide(storeFile_))) return text;
        if (GetFileAttributesW(Wide(storeFile_).c_str()) != INVALID_FILE_ATTRIBUTES) return std::nullopt;
        CreateDirectoryW(Wide(systemDrive_ + "\\Boot").c_str(), nullptr);
        const std::string fresh = FreshStore().Serialize();
        if (!WriteWhole(Wide(storeFile_), fresh)) return std::nullopt;
        return fresh;
    }

    bool WriteSystemStore(const std::string& text) override { return WriteWhole(Wide(storeFile_), text); }

    bool WriteFile(const std::string& path, const std::string& bytes) override { return WriteWhole(Wide(path), bytes); }

    std::optional<std::string> ReadFile(const std::string& path) override { return ReadWhole(Wide(path)); }

    // A letter names its volume's device; a device path must be the target of some letter
    // (a temporary letter of the staging, say).
    std::optional<std::string> PartitionDevice(const std::string& name) override {
        if (name.size() == 2 && name[1] == ':') {
            std::string device = DeviceOfLetter(name[0]);
            if (device.empty()) return std::nullopt;
            return device;
        }
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            if (lstrcmpiW(Wide(DeviceOfLetter(letter)).c_str(), Wide(name).c_str()) == 0) return name;
        return std::nullopt;
    }

    std::string CurrentEntryId(const qw::bcd::BcdStore& store) override {
        const std::wstring device = Wide("partition=" + DeviceOfLetter(systemDrive_[0]));
        for (const auto& o : store.objects)
            if (o.application == "osloader" && lstrcmpiW(Wide(o.Element("osdevice")).c_str(), device.c_str()) == 0)
                return o.id;
        return "";
    }

private:
    qw::bcd::BcdStore FreshStore() {
        const std::string device = "partition=" + DeviceOfLetter(systemDrive_[0]);
        qw::bcd::BcdObject manager;
        manager.id = qw::bcd::kBootMgrId;
        manager.application = "bootmgr";
        manager.SetElement("device", device);
        manager.SetElement("description", "Windows Boot Manager");
        manager.SetElement("default", kWindowsEntryId);
        manager.SetElement("timeout", "30");
        manager.displayOrder.push_back(kWindowsEntryId);
        qw::bcd::BcdObject windows;
        windows.id = kWindowsEntryId;
        windows.application = "osloader";
        windows.SetElement("device", device);
        windows.SetElement("path", "\\Windows\\system32\\winload.exe");
        windows.SetElement("description", "Windows 7");
        windows.SetElement("osdevice", device);
        windows.SetElement("systemroot", "\\Windows");
        qw::bcd::BcdStore store;
        store.objects = {manager, windows};
        return store;
    }

    std::string systemDrive_;
    std::string storeFile_;
};

}  // namespace

int main() {
    if (!qw::standin::LogCommandLine("bcdedit")) {
        std::fprintf(stderr, "bcdedit stand-in: cannot write the log in the TEMP folder\n");
        return 2;
    }
    WindowsStoreHost host;
    const qw::bcd::BcdResult r = qw::bcd::RunBcdEdit(ToUtf8(GetCommandLineW()), host);
    std::fputs(r.output.c_str(), r.exitCode == 0 ? stdout : stderr);
    return static_cast<int>(r.exitCode);
}
