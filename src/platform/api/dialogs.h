#pragma once
// Message boxes shown to the user.
#include <string>

namespace qw {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class DialogAnswer { Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
    // A question with the buttons Yes and No; waits for the answer.
    virtual DialogAnswer AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
    // The system's file-open dialog with a filter such as "Files(*.GHO)|*.gho"; the chosen
    // file's full path, or empty when the user cancels.
    virtual std::string BrowseForFile(const std::string& filter) = 0;
};

}  // namespace qw
