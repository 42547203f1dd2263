#pragma once
// Files and folders by Windows path ("C:\QWGhost\System"); texts are UTF-8.
#include <cstdint>
#include <string>

namespace qw {

class Files {
public:
    virtual ~Files() = default;
    virtual bool FolderExists(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // Creates the folder with every missing parent; true when it exists afterwards.
    virtual bool CreateFolders(const std::string& path) = 0;
};

}  // namespace qw
