#include "platform/win32/ui_test_channel_win.h"

#include <sstream>

#include "deploy/countdown.h"
#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

// The interface's member name collides with the A/W macro of windows.h.
#undef SetCurrentDirectory

namespace qw::win32 {

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMilliseconds = 100;

class RecordingRestarts : public Processes {
public:
    explicit RecordingRestarts(Processes& inner) : inner_(inner) {}
    std::unique_ptr<Process> Start(const std::string& commandLine, int showMode) override {
        return inner_.Start(commandLine, showMode);
    }
    bool Exec(const std::string& commandLine, int showMode) override {
        if (commandLine != kRestartCommand) return inner_.Exec(commandLine, showMode);
        ++restarts;
        return true;
    }
    bool SetCurrentDirectory(const std::string& folder) override { return inner_.SetCurrentDirectory(folder); }
    std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
    void PumpMessages() override { inner_.PumpMessages(); }
    void WaitForMessages(uint32_t milliseconds) override { inner_.WaitForMessages(milliseconds); }
    int restarts = 0;

private:
    Processes& inner_;
};

std::string ReadAndDelete(const std::wstring& file) {
    std::string text;
    {
        const FileHandle in(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!in) return text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    }
    DeleteFileW(file.c_str());
    return text;
}

}  // namespace

struct TestChannel::Impl {
    Impl(Processes& inner, std::wstring folder) : processes(inner), dir(std::move(folder)) {}
    RecordingRestarts processes;
    std::wstring dir;
    std::string lastReport;
    std::function<void(const std::string&)> run;
    HWND window = nullptr;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_TIMER && self) {
            try {
                self->Poll();
            } catch (...) {
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    void Poll() {
        const std::string commands = ReadAndDelete(dir + L"\\command.txt");
        std::istringstream lines(commands);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && run) run(line);
        }
    }
};

std::unique_ptr<TestChannel> TestChannel::FromEnvironment(Environment& env, Processes& processes) {
    const auto dir = env.Get(kTestUiDirVariable);
    if (!dir || dir->empty()) return nullptr;
    return std::unique_ptr<TestChannel>(new TestChannel(std::make_unique<Impl>(processes, Utf8ToWide(*dir))));
}

TestChannel::TestChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestChannel::~TestChannel() {
    if (impl_->window) DestroyWindow(impl_->window);
}

Processes& TestChannel::processes() { return impl_->processes; }

int TestChannel::restarts() const { return impl_->processes.restarts; }

void TestChannel::Watch(std::function<void(const std::string& line)> run) {
    impl_->run = std::move(run);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Impl::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QingweiTestChannel";
    RegisterClassW(&wc);
    impl_->window =
        CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!impl_->window) return;
    SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    SetTimer(impl_->window, kPollTimer, kPollMilliseconds, nullptr);
}

void TestChannel::Report(const std::string& text) {
    if (text == impl_->lastReport) return;
    // Written beside and moved over, so a reader never sees half a report.
    const std::wstring file = impl_->dir + L"\\ui-state.txt", part = file + L".part";
    {
        const FileHandle out(CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (!out || !WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
    }
    if (MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) impl_->lastReport = text;
}

}  // namespace qw::win32
