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
};

}  // namespace qw
