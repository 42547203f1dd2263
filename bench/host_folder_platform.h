#pragma once
// The folder services over a plain host folder that stands for the drive "H:", with no
// attribute store: the benchmark measures the copy code itself, not the simulated PC's
// bookkeeping. Everything else comes from a small simulated PC.
#include <filesystem>
#include <string>

#include "platform/api/platform.h"

namespace qw::bench {

class HostFolders : public Files, public FileOps, public FolderOps, public Processes {
public:
    explicit HostFolders(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path Host(const std::string& windowsPath) const;

    bool FolderExists(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    std::optional<uint64_t> FileSize(const std::string&) override { return std::nullopt; }  // not asked by the copy
    bool CreateFolders(const std::string& path) override;
    bool RemoveEmptyFolder(const std::string&) override { return false; }  // the copy removes nothing

    std::optional<uint32_t> GetAttributes(const std::string& path) override;
    bool SetAttributes(const std::string&, uint32_t) override { return true; }
    bool WriteFile(const std::string&, const std::string&) override { return false; }
    bool WriteFileAdminOnly(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> ReadFile(const std::string&) override { return std::nullopt; }
    bool ReadFileChunks(const std::string&, const std::function<void(const std::string&)>&) override { return false; }
    bool CopyFile(const std::string&, const std::string&, bool) override { return false; }
    bool CopyFileAdminOnly(const std::string&, const std::string&) override { return false; }
    std::optional<AccessList> GetAccessList(const std::string&) override { return std::nullopt; }
    bool DeleteFile(const std::string&) override { return false; }
    bool MoveFile(const std::string&, const std::string&) override { return false; }
    bool WriteProfileString(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return false;
    }

    std::optional<std::vector<DirEntry>> List(const std::string& folder) override;
    CopyError CopyReplacing(const std::string& from, const std::string& to) override;
    CopyError MoveReplacing(const std::string& from, const std::string& to) override;
    std::optional<FileTimes> Times(const std::string&) override { return std::nullopt; }
    std::string ReadProfileString(const std::string&, const std::string&, const std::string&) override { return ""; }
    std::string KnownFolderPath(KnownFolder) override { return ""; }

    std::unique_ptr<Process> Start(const std::string&, int) override { return nullptr; }
    bool Exec(const std::string&, int) override { return false; }
    bool SetCurrentDirectory(const std::string&) override { return false; }
    std::string CurrentDirectory() override { return ""; }
    void PumpMessages() override {}
    void WaitForMessages(uint32_t) override {}

private:
    std::filesystem::path root_;
};

}  // namespace qw::bench
