#pragma once
// Only one copy of the program works at a time. A second start asks the running copy,
// through a registered message broadcast to all applications, to come to the front, and
// ends when it answers. This is the decision part; the Win32 side carries it out.
#include <cstdint>

namespace qw::ui {

// Names both the instance lock (a mutex) and the registered message. Its letters are used
// as they stand; it is not a valid GUID and need not be.
inline const char* const kSingleInstanceId = "{2BE6D96E-827F-4BF9-B33E-8740413CSSC9}";

// The message's first parameter; the second names a window of the sending copy.
inline constexpr uintptr_t kInstanceAnswer = 1;
inline constexpr uintptr_t kInstanceQuery = 2;

// What the running program does with one instance message.
struct InstanceReaction {
    // Press the main window's restore button Button6 (by a posted click).
    bool clickRestoreButton = false;
    // Post the answer, naming this copy's window, to this window (0: nobody to answer).
    uintptr_t answerTo = 0;
    // Restore this window if it is minimised, or else bring it to the foreground ...
    uintptr_t bringForward = 0;
    // ... and then end this copy.
    bool terminate = false;
};

// A query reaches the first copy: it shows its main window and answers. An answer reaches
// the second copy: it brings the first copy's window forward and ends; an answer naming no
// window is ignored. Any other code is ignored.
InstanceReaction ReactToInstanceMessage(uintptr_t code, uintptr_t window);

}  // namespace qw::ui
