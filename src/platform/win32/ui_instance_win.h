#pragma once
// The single-instance guard: a named lock taken at start, and a hidden top-level
// application window that carries the registered instance message between copies.
#include "ui/single_instance.h"

// Without windows.h, so that it may come before the platform headers.
struct HINSTANCE__;
struct HWND__;

namespace qw::win32 {

class InstanceGuard {
public:
    // Registers the message, creates the application window and takes the lock. Creating
    // the lock and learning that it already existed is one step, so two copies started in
    // the same instant cannot both become the first.
    explicit InstanceGuard(HINSTANCE__* instance);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    bool secondCopy() const { return secondCopy_; }
    // Second copy: asks every other application whether a copy runs, naming this copy's
    // window for the answer. The first copy may then bring itself to the front.
    void AskFirstCopy();
    // The main window: its restore button is clicked on a query, and the answer names it.
    void SetMainWindow(HWND__* main) { main_ = main; }
    // Gives the lock and the application window back now, as the destructor would.
    void Release();

private:
    struct Window;  // the window procedure
    void React(const ui::InstanceReaction& reaction);

    unsigned message_ = 0;
    HWND__* window_ = nullptr;
    HWND__* main_ = nullptr;
    void* lock_ = nullptr;
    bool secondCopy_ = false;
};

}  // namespace qw::win32
