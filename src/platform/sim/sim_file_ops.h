#pragma once
// File writes on a simulated PC with Windows' attribute rules. Attributes are kept
// beside the volumes in attributes.json, and the access lists set explicitly in access.json;
// a file without one there has its folder's inherited list (InheritedAccess).
#include <utility>
#include <vector>

#include "platform/api/codec.h"
#include "platform/api/file_ops.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

class SimFileOps : public FileOps {
public:
    SimFileOps(SimMachine& m, TextCodec& codec) : m_(m), codec_(codec) {}
    std::optional<uint32_t> GetAttributes(const std::string& path) override;
    bool SetAttributes(const std::string& path, uint32_t attributes) override;
    bool WriteFile(const std::string& path, const std::string& bytes) override;
    bool WriteFileAdminOnly(const std::string& path, const std::string& bytes) override;
    std::optional<std::string> ReadFile(const std::string& path) override;
    bool ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) override;
    bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) override;
    bool CopyFileAdminOnly(const std::string& from, const std::string& to) override;
    std::optional<AccessList> GetAccessList(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool MoveFile(const std::string& from, const std::string& to) override;
    bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                            const std::string& file) override;

private:
    // The old file goes first, as WriteFileAdminOnly and CopyFileAdminOnly want it: false when
    // it cannot (a read-only file).
    bool RemoveForNew(const std::string& path, const std::filesystem::path& host);

    SimMachine& m_;
    TextCodec& codec_;
};

// Applies one WritePrivateProfileString write to an ini text (bytes in, bytes out).
std::string ApplyProfileWrite(const std::string& ini, const std::string& section, const std::string& key,
                              const std::string& value);

// Copies `src` over `dst` (the Windows path `to`) as CopyFile does, keeping its last-write
// time, when the volume has room: the target's old bytes count as room, as CopyFile rewrites
// it in place. Without room the copy fails as a full disk and, as on Windows, the old target
// is gone. The bytes count against the volume's free space.
enum class CopyOutcome { Copied, DiskFull, PathTooLong, Failed };
CopyOutcome CopyWithinFreeSpace(SimMachine& m, const std::filesystem::path& src, const std::filesystem::path& dst,
                                const std::string& to);

// Reads the machine's attributes.json and access.json (or a text of attributes.json's
// form); MachineError naming the file and the key when one is damaged.
void CheckAttributesFile(const SimMachine& m);
void CheckAttributesText(const std::string& text, const std::string& name);

// Attribute store shared by the simulated file operations and the boot simulator.
uint32_t StoredAttributes(const SimMachine& m, const std::filesystem::path& host);
void StoreAttributes(const SimMachine& m, const std::filesystem::path& host, uint32_t attributes);
// Forgets the access list too: a file made again under the name takes its folder's.
void ForgetAttributes(const SimMachine& m, const std::filesystem::path& host);
// Drops the stored attributes and access lists of everything under `folder` and stores
// `attributes` (host paths) instead, in one pass: a volume replaced as a whole.
void ReplaceAttributesUnder(const SimMachine& m, const std::filesystem::path& folder,
                            const std::vector<std::pair<std::filesystem::path, uint32_t>>& attributes);

// What a file created by the profile or by a program with no list of its own has: the
// list a drive's root passes on, which lets every signed-in user change the file.
AccessList InheritedAccess();
// The list set explicitly on a file; nullopt when it has its folder's.
std::optional<AccessList> StoredAccessList(const SimMachine& m, const std::filesystem::path& host);
void StoreAccessList(const SimMachine& m, const std::filesystem::path& host, const AccessList& list);

}  // namespace qw::sim
