#pragma once
// File writes, copies, attributes and ini writes with the Win32 calls whose rules the
// staging relies on (a protected file refuses CREATE_ALWAYS, CopyFile keeps attributes),
// and files created with the administrators' access list.
#include "platform/api/file_ops.h"

namespace qw::win32 {

// A path as the A functions take it: in the system's ANSI code page, or by its short name
// when it has no form there; nullopt when neither exists.
std::optional<std::string> AnsiPathOf(const std::string& path);

class Win32FileOps : public FileOps {
public:
    std::optional<uint32_t> GetAttributes(const std::string& path) override;
    bool SetAttributes(const std::string& path, uint32_t attributes) override;
    bool WriteFile(const std::string& path, const std::string& bytes) override;
    // CreateFileW(CREATE_NEW) with a security descriptor from "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"
    // (without the owner where the token cannot give the group as owner).
    bool WriteFileAdminOnly(const std::string& path, const std::string& bytes) override;
    std::optional<std::string> ReadFile(const std::string& path) override;
    bool ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) override;
    bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) override;
    // Not CopyFileW, which creates the target with the folder's list: the target is created
    // as WriteFileAdminOnly creates its file and the bytes are copied into it.
    bool CopyFileAdminOnly(const std::string& from, const std::string& to) override;
    // GetSecurityInfo on a handle opened for READ_CONTROL: the owner and the DACL.
    std::optional<AccessList> GetAccessList(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool MoveFile(const std::string& from, const std::string& to) override;
    // Section, key and value go to the file as code page 936 bytes (see the .cpp for the
    // system code pages that keep them).
    bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                            const std::string& file) override;
};

}  // namespace qw::win32
