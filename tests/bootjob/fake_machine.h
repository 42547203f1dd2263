#pragma once
// An in-memory PC for the runner's core: disks with partitions whose files live in maps,
// names matched exactly as ntfs-3g does.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boottime/machine.h"

namespace qw::boottime::test {

struct FakeFile {
    std::string bytes;
    uint32_t attributes = kArchive;
};

// A partition's files by exact path ("Boot/BCD"); folders are the paths' prefixes plus
// any listed in `folders`.
struct FakeFiles {
    std::map<std::string, FakeFile> files;
    std::vector<std::string> folders;
    bool unreadable = false;  // mounting fails
};

class FakeVolume : public Volume {
public:
    FakeVolume(FakeFiles& files, bool writable, int& open) : f_(files), writable_(writable), open_(open) { ++open_; }
    ~FakeVolume() override {
        std::string why;
        Close(why);
    }

    bool List(const std::string& folder, std::vector<DirEntry>& out) override {
        out.clear();
        if (!folder.empty() && !IsFolder(folder)) return Fail("no such folder");
        const std::string prefix = folder.empty() ? "" : folder + "/";
        std::map<std::string, bool> seen;
        for (const auto& [path, _] : f_.files)
            if (path.compare(0, prefix.size(), prefix) == 0) {
                const std::string rest = path.substr(prefix.size());
                const auto slash = rest.find('/');
                seen[rest.substr(0, slash)] |= slash != std::string::npos;
            }
        for (const auto& path : f_.folders)
            if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size() &&
                path.find('/', prefix.size()) == std::string::npos)
                seen[path.substr(prefix.size())] = true;
        for (const auto& [name, folderEntry] : seen) out.push_back({name, folderEntry});
        return true;
    }
    bool Read(const std::string& path, std::string& bytes) override {
        const auto it = f_.files.find(path);
        if (it == f_.files.end()) return Fail("no such file");
        bytes = it->second.bytes;
        return true;
    }
    bool Write(const std::string& path, const std::string& bytes, bool append) override {
        if (!writable_) return Fail("read-only");
        if (IsFolder(path)) return Fail("is a folder");
        auto& file = f_.files[path];
        file.bytes = append ? file.bytes + bytes : bytes;
        return true;
    }
    bool Rename(const std::string& from, const std::string& to) override {
        if (!writable_) return Fail("read-only");
        const auto it = f_.files.find(from);
        if (it == f_.files.end() || IsFolder(to)) return Fail("cannot rename");
        const FakeFile moved = it->second;
        f_.files.erase(it);
        f_.files[to] = moved;
        return true;
    }
    bool Remove(const std::string& path) override {
        if (!writable_) return Fail("read-only");
        return f_.files.erase(path) ? true : Fail("no such file");
    }
    bool RemoveFolder(const std::string& path) override {
        if (!writable_) return Fail("read-only");
        for (const auto& [p, _] : f_.files)
            if (p.compare(0, path.size() + 1, path + "/") == 0) return Fail("not empty");
        const auto it = std::find(f_.folders.begin(), f_.folders.end(), path);
        if (it == f_.folders.end()) return Fail("no such folder");
        f_.folders.erase(it);
        return true;
    }
    std::optional<uint32_t> Attributes(const std::string& path) override {
        const auto it = f_.files.find(path);
        if (it == f_.files.end()) return std::nullopt;
        return it->second.attributes;
    }
    bool SetAttributes(const std::string& path, uint32_t a) override {
        if (!writable_) return Fail("read-only");
        const auto it = f_.files.find(path);
        if (it == f_.files.end()) return Fail("no such file");
        it->second.attributes = a;
        return true;
    }
    bool Close(std::string&) override {
        if (!closed_) --open_;
        closed_ = true;
        return true;
    }
    std::string LastError() const override { return error_; }

private:
    bool IsFolder(const std::string& path) const {
        for (const auto& f : f_.folders)
            if (f == path) return true;
        for (const auto& [p, _] : f_.files)
            if (p.compare(0, path.size() + 1, path + "/") == 0) return true;
        return false;
    }
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }
    FakeFiles& f_;
    bool writable_;
    int& open_;
    bool closed_ = false;
    std::string error_;
};

struct FakeDisk {
    DiskInfo info;
    std::vector<FakeFiles> volumes;  // one per partition
};

class FakeMachine : public Machine {
public:
    std::vector<FakeDisk> disks;
    int openVolumes = 0;
    std::vector<std::string> mounted;  // every partition a Mount was asked for, in order
    // What the imaging tool saw and does.
    bool toolRan = false;
    int openVolumesWhenToolRan = -1;
    std::vector<std::string> toolArgs;
    std::string toolJobLine;
    ToolResult toolResult{true, 0, false, "", "", ""};
    int toolRuns = 0;
    // Runs in the tool's place before it "ends" (a restore rewriting a partition).
    std::function<void(FakeMachine&)> toolEffect;
    // The power goes off while the tool runs: RunImagingTool throws PowerCut, and what the
    // disks hold then is what the next start finds.
    bool powerCutDuringTool = false;
    struct PowerCut {};
    // UEFI firmware variables by (GUID, name); a BIOS PC when `uefi` is false.
    bool uefi = false;
    std::map<std::pair<std::string, std::string>, EfiVariable> efi;
    bool efiWritesFail = false;

    // The screens shown, and the keys someone presses, in order (none: nobody is there).
    std::vector<ScreenState> shown;
    std::deque<int> keys;
    // The tool's results run by run within one start, before toolResult takes over.
    std::deque<ToolResult> results;
    void Show(const ScreenState& s) override { shown.push_back(s); }
    std::optional<int> WaitKey(uint64_t) override {
        if (keys.empty()) return std::nullopt;
        const int k = keys.front();
        keys.pop_front();
        return k;
    }

    bool HasEfiVariables() override { return uefi; }
    std::optional<EfiVariable> ReadEfiVariable(const std::string& name, const std::string& guid, std::string& why) override {
        why.clear();
        if (!uefi) why = "no UEFI firmware variables here";
        const auto it = efi.find({guid, name});
        if (!uefi || it == efi.end()) return std::nullopt;
        return it->second;
    }
    bool WriteEfiVariable(const std::string& name, const std::string& guid, const EfiVariable& value, std::string& why) override {
        if (!uefi || efiWritesFail) {
            why = "the firmware refuses";
            return false;
        }
        if (value.bytes.empty())
            efi.erase({guid, name});
        else
            efi[{guid, name}] = value;
        return true;
    }
    std::vector<std::string> EfiVariableNames(const std::string& guid) override {
        std::vector<std::string> out;
        for (const auto& [id, _] : efi)
            if (uefi && id.first == guid) out.push_back(id.second);
        return out;
    }

    // Adds a disk; partitions are files maps with their Windows letters.
    FakeDisk& AddDisk(const std::string& name, size_t partitions, bool usb = false) {
        FakeDisk d;
        d.info.name = name;
        d.info.usb = usb;
        d.info.order = "test order";
        for (size_t i = 0; i < partitions; ++i) {
            PartitionInfo p;
            p.device = "/dev/" + name + std::to_string(i + 1);
            p.offset = (i + 1) * 1048576;
            p.fileSystem = "ntfs";
            d.info.partitions.push_back(p);
            d.volumes.emplace_back();
        }
        disks.push_back(d);
        return disks.back();
    }
    FakeFiles& Files(const std::string& device) {
        for (auto& d : disks)
            for (size_t i = 0; i < d.info.partitions.size(); ++i)
                if (d.info.partitions[i].device == device) return d.volumes[i];
        throw std::runtime_error("no partition " + device);
    }

    std::vector<DiskInfo> Disks(std::vector<std::string>&) override {
        std::vector<DiskInfo> out;
        for (const auto& d : disks) out.push_back(d.info);
        return out;
    }
    std::unique_ptr<Volume> Mount(const PartitionInfo& partition, bool writable, std::string& why) override {
        mounted.push_back(partition.device);
        FakeFiles& f = Files(partition.device);
        if (f.unreadable) {
            why = "damaged file system";
            return nullptr;
        }
        return std::make_unique<FakeVolume>(f, writable, openVolumes);
    }
    ToolResult RunImagingTool(const std::vector<std::string>& args, const std::string& jobLine) override {
        toolRan = true;
        ++toolRuns;
        openVolumesWhenToolRan = openVolumes;
        toolArgs = args;
        toolJobLine = jobLine;
        if (toolEffect) toolEffect(*this);
        if (powerCutDuringTool) throw PowerCut{};
        if (!results.empty()) {
            const ToolResult r = results.front();
            results.pop_front();
            return r;
        }
        return toolResult;
    }
};

}  // namespace qw::boottime::test
