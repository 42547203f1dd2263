#pragma once
// A mounted partition as the boot-time contract sees it. Paths are exact names joined by
// '/', relative to the volume's root; finding a name ignoring case is the caller's job
// (volume_paths.h), because the NTFS driver matches names exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw::boottime {

// DOS attribute bits.
inline constexpr uint32_t kReadOnly = 0x01;
inline constexpr uint32_t kHidden = 0x02;
inline constexpr uint32_t kSystem = 0x04;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kProtected = kReadOnly | kHidden | kSystem;

struct DirEntry {
    std::string name;
    bool folder = false;
};

class Volume {
public:
    virtual ~Volume() = default;
    // "" is the root.
    virtual bool List(const std::string& folder, std::vector<DirEntry>& out) = 0;
    virtual bool Read(const std::string& path, std::string& bytes) = 0;
    // Creates the file when missing; appends or replaces.
    virtual bool Write(const std::string& path, const std::string& bytes, bool append) = 0;
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    virtual bool Remove(const std::string& path) = 0;
    // Removes an empty folder.
    virtual bool RemoveFolder(const std::string& path) = 0;
    virtual std::optional<uint32_t> Attributes(const std::string& path) = 0;
    virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
    // Flushes and unmounts; false with the reason when that failed. Further calls fail.
    virtual bool Close(std::string& why) = 0;
    // The last failure's reason, for the log.
    virtual std::string LastError() const = 0;
};

}  // namespace qw::boottime
