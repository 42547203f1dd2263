#pragma once
// Files and folders by Windows path ("C:\QWGhost\System"); texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

class Files {
public:
    virtual ~Files() = default;
    virtual bool FolderExists(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // Creates the folder with every missing parent; true when it exists afterwards.
    virtual bool CreateFolders(const std::string& path) = 0;
    // Removes the folder when it is empty; true when no folder is there afterwards.
    virtual bool RemoveEmptyFolder(const std::string& path) = 0;
    // The file's size from its directory entry, without opening it: the page file of the
    // running system answers too. nullopt for a folder or a missing file.
    virtual std::optional<uint64_t> FileSize(const std::string& path) = 0;
};

}  // namespace qw
