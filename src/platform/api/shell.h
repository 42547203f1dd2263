#pragma once
// Shell services: links, opening documents, the hidden statistics page.
#include <optional>
#include <string>

namespace qw {

struct ShellLink {
    std::string target;
    std::string arguments;
    std::string workingFolder;
    std::string description;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Writes a shell link file (replacing one of that name); true when it exists afterwards.
    virtual bool SaveShellLink(const std::string& linkFile, const ShellLink& link) = 0;
    // Reads a link back; nullopt when the file is not a readable link.
    virtual std::optional<ShellLink> LoadShellLink(const std::string& linkFile) = 0;
    // Opens a web address or a file with its default action; the result is ignored.
    virtual void OpenDocument(const std::string& document) = 0;
    // Copies one file with the shell's progress box titled `title`, replacing the target
    // without asking; true when the copy succeeded and was not cancelled.
    virtual bool CopyFileWithProgress(const std::string& from, const std::string& to, const std::string& title) = 0;
};

}  // namespace qw
