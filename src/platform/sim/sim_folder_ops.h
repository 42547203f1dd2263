#pragma once
// Listings, reporting copies, file times, ini reads and known folders on a simulated PC,
// and its clock. Files named in the machine's state value "locked-files" (one Windows path
// a line) are open without sharing in another program; a copy to a volume with less free
// space than the file needs fails as a full disk.
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/api/clock.h"
#include "platform/api/codec.h"
#include "platform/api/folder_ops.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

inline const char* const kLockedFilesState = "locked-files";

class SimFolderOps : public FolderOps {
public:
    SimFolderOps(SimMachine& m, TextCodec& codec) : m_(m), codec_(codec) {}
    // Entries sorted by name ignoring case, as NTFS lists them; "." and ".." first below a
    // root. A host symbolic link is a reparse point.
    std::optional<std::vector<DirEntry>> List(const std::string& folder) override;
    // A target that the copy cannot hold beside the volume's free space (its own old bytes
    // counted as room) is a full disk, and the old target is gone, as CopyFile leaves it.
    // The copy keeps the source's last-write time.
    CopyError CopyReplacing(const std::string& from, const std::string& to) override;
    CopyError MoveReplacing(const std::string& from, const std::string& to) override;
    // The host's times; the host keeps no creation time, so the last write stands for it.
    std::optional<FileTimes> Times(const std::string& file) override;
    std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& file) override;
    // The "User Shell Folders" values (HKCU; HKLM for the common desktop) with their
    // %variables% expanded from the machine's environment, as the shell resolves them.
    std::string KnownFolderPath(KnownFolder folder) override;

private:
    bool IsLocked(const std::string& path) const;
    SimMachine& m_;
    TextCodec& codec_;
};

// The machine's clock keeps China Standard Time (UTC+8). Running, it follows the host's
// clocks; frozen, it shows a fixed local time and its tick counter advances by a fixed step
// at every reading, so waits end without sleeping.
class SimClock : public Clock {
public:
    uint32_t TickCount() override;
    LocalTime Now() override;
    std::optional<LocalTime> ToLocal(uint64_t fileTimeUtc) override;

    void Freeze(LocalTime now, uint32_t firstTick = 0, uint32_t tickStep = 1) {
        frozen_ = now;
        tick_ = firstTick;
        step_ = tickStep;
    }
    uint32_t readings() const { return readings_.load(); }

    static constexpr int kUtcOffsetMinutes = 480;

private:
    std::optional<LocalTime> frozen_;
    // Read from the check page's worker too.
    std::atomic<uint32_t> tick_{0};
    std::atomic<uint32_t> step_{1};
    std::atomic<uint32_t> readings_{0};
};

// Applies GetPrivateProfileString's rules to ini bytes; section, key and result are bytes.
std::string ProfileValue(const std::string& ini, const std::string& section, const std::string& key);

}  // namespace qw::sim
