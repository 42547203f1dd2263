#pragma once
// The end-to-end tests' way into the running program. With QW_TEST_UI_DIR naming a folder,
// the program records restart commands instead of running them, writes the state of its
// windows and controls to ui-state.txt in that folder whenever it changes, and carries out
// the lines a test drops into command.txt there ("click TForm1.Button5", "forward
// TForm1.ScrollBox7", "end-session" for a log-off). Without the variable, or where test
// switches are not honoured (TestSwitchesAllowed), none of this exists.
#include <functional>
#include <memory>
#include <string>

#include "platform/api/environment.h"
#include "platform/api/processes.h"

namespace qw::win32 {

inline const char* const kTestUiDirVariable = "QW_TEST_UI_DIR";

class TestChannel {
public:
    // nullptr when the variable is not set.
    static std::unique_ptr<TestChannel> FromEnvironment(Environment& env, Processes& processes);
    ~TestChannel();
    TestChannel(const TestChannel&) = delete;
    TestChannel& operator=(const TestChannel&) = delete;

    // The processes the program uses: restarts are counted, everything else passes through.
    Processes& processes();
    int restarts() const;
    // Polls command.txt and hands each line to `run`.
    void Watch(std::function<void(const std::string& line)> run);
    // Writes the report when it differs from the last one written.
    void Report(const std::string& text);

private:
    struct Impl;
    explicit TestChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qw::win32
