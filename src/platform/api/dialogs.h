#pragma once
// Message boxes shown to the user.
#include <string>

namespace qw {

enum class MessageIcon { None, Information, Warning, Error, Question };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

}  // namespace qw
