#pragma once
// Folder and file existence, folder creation.
#include "platform/api/files.h"

namespace qw::win32 {

class Win32Files : public Files {
public:
    bool FolderExists(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool CreateFolders(const std::string& path) override;
    bool RemoveEmptyFolder(const std::string& path) override;
    std::optional<uint64_t> FileSize(const std::string& path) override;
};

}  // namespace qw::win32
