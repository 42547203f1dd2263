/*
 * Lets the boot-time runner work on a simulated PC: RunRamSystem wraps the machine in a
 * SimBootMachine, hands it to boottime::RunBootSet and turns the outcome into the boot report.
 * Disks must run before Mount or PartitionOfDevice, since it fills the device map they look in.
 * Mount gives out a SimVolume, which works on the partition's host folder and keeps the attribute
 * store in step with renames and removals. RunImagingTool remembers its latest run for the report,
 * and a simulated power cut leaves it as an exception.
 */
#include "platform/sim/sim_boot_machine.h"

#include <fstream>

#include "boottime/boot_log.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_firmware.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

// A simulated volume's folder through the contract's volume interface. Paths are exact names
// joined by '/' below the folder, as the NTFS driver takes them; DOS attributes live in the
// machine's attribute store.
class SimVolume : public boottime::Volume {
public:
    SimVolume(const SimMachine& m, fs::path root, bool writable) : m_(m), root_(std::move(root)), writable_(writable) {}

    bool List(const std::string& folder, std::vector<boottime::DirEntry>& out) override {
        if (!Open()) return false;
        out.clear();
        std::error_code ec;
        // A failure part way through leaves the entries found so far in out, so the return value
        // has to be checked.
        for (fs::directory_iterator it(At(folder), ec), end; !ec && it != end; it.increment(ec))
            out.push_back({it->path().filename().string(), it->is_directory()});
        return ec ? Fail("cannot list " + folder + ": " + ec.message()) : true;
    }
    bool Read(const std::string& path, std::string& bytes) override {
        if (!Open()) return false;
        std::error_code ec;
        if (!fs::is_regular_file(At(path), ec)) return Fail("no such file");
        bytes = ReadHostFile(At(path));
        return true;
    }
    // Creates the file if needed but no folder above it: with a missing parent the open fails, and
    // so does the write. The stream is closed before it is tested so that an error in the final
    // flush counts as well.
    bool Write(const std::string& path, const std::string& bytes, bool append) override {
        if (!Writable()) return false;
        std::error_code ec;
        if (fs::is_directory(At(path), ec)) return Fail("is a folder");
        std::ofstream out(At(path), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out << bytes;
        out.close();
        return out ? true : Fail("cannot write " + path);
    }
    bool Rename(const std::string& from, const std::string& to) override {
        if (!Writable()) return false;
        std::error_code ec;
        if (!fs::is_regular_file(At(from), ec) || fs::is_directory(At(to), ec)) return Fail("cannot rename");
        // Both are read under the old name, as the records go by path and the file is gone from
        // there after the move. An existing target file is replaced.
        const uint32_t a = StoredAttributes(m_, At(from));
        const auto access = StoredAccessList(m_, At(from));
        fs::rename(At(from), At(to), ec);
        if (ec) return Fail(ec.message());
        ForgetAttributes(m_, At(from));
        StoreAttributes(m_, At(to), a);
        if (access) StoreAccessList(m_, At(to), *access);
        return true;
    }
    bool Remove(const std::string& path) override {
        if (!Writable()) return false;
        std::error_code ec;
        // The test for a regular file comes first because fs::remove would also delete an empty
        // folder, which is left to RemoveFolder.
        if (!fs::is_regular_file(At(path), ec) || !fs::remove(At(path), ec)) return Fail("no such file");
        ForgetAttributes(m_, At(path));
        return true;
    }
    bool RemoveFolder(const std::string& path) override {
        if (!Writable()) return false;
        std::error_code ec;
        if (!fs::is_directory(At(path), ec) || !fs::is_empty(At(path), ec) || !fs::remove(At(path), ec))
            return Fail("cannot remove the folder " + path);
        ForgetAttributes(m_, At(path));
        return true;
    }
    std::optional<uint32_t> Attributes(const std::string& path) override {
        std::error_code ec;
        // An unmounted volume looks like a missing path here, and error_ is left as it was.
        if (closed_ || !fs::exists(At(path), ec)) return std::nullopt;
        return StoredAttributes(m_, At(path));
    }
    bool SetAttributes(const std::string& path, uint32_t attributes) override {
        if (!Writable()) return false;
        std::error_code ec;
        if (!fs::exists(At(path), ec)) return Fail("no such file");
        StoreAttributes(m_, At(path), attributes);
        return true;
    }
    // Closing just sets a flag that makes later reads and writes fail as unmounted. Each write has
    // already closed its own host file, so nothing is left to flush.
    bool Close(std::string&) override {
        closed_ = true;
        return true;
    }
    std::string LastError() const override { return error_; }

private:
    // An empty path means the volume's root. Paths carry no leading slash, since joining an
    // absolute path would discard root_.
    fs::path At(const std::string& path) const { return path.empty() ? root_ : root_ / fs::path(path); }
    bool Open() { return closed_ ? Fail("unmounted") : true; }
    bool Writable() { return !Open() ? false : writable_ ? true : Fail("read-only"); }
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }
    const SimMachine& m_;
    fs::path root_;
    bool writable_;
    bool closed_ = false;
    std::string error_;
};

// The file system the RAM system's drivers recognise: NTFS and FAT; anything else is left
// as the runner leaves it, unmounted.
std::string LinuxFileSystem(const std::string& profileName) {
    // Names are matched with case: FAT and FAT32 give vfat, while exFAT does not start with FAT
    // and gives the empty string, on which Mount refuses the partition.
    if (profileName == "NTFS") return "ntfs";
    if (profileName.rfind("FAT", 0) == 0) return "vfat";
    return "";
}

}  // namespace

std::vector<boottime::DiskInfo> SimBootMachine::Disks(std::vector<std::string>&) {
    devices_.clear();
    // Linux names SCSI-like disks sda, sdb, ... and NVMe disks nvme0n1, ... in the system's
    // order; the list itself is in the firmware's order, as the runner orders it.
    std::map<uint32_t, std::string> names;
    int scsi = 0, nvme = 0;
    // Each family has its own counter, in profile order: a SATA, an NVMe and a USB disk become
    // sda, nvme0n1 and sdb.
    for (const SimDisk& d : m_.profile().disks)
        names[d.number] = d.bus == "nvme" ? "nvme" + std::to_string(nvme++) + "n1" : std::string("sd") + char('a' + scsi++);
    // Windows' letters come from its registry, which lives on its own partition: an encrypted
    // Windows keeps them from the RAM system, which then gives every mountable partition the
    // next free letter.
    const SimPartition* windows = m_.WindowsPartition();
    const bool lettersKnown = !windows || !m_.IsBitLocker(*windows);
    std::vector<boottime::DiskInfo> out;
    int bios = 0;
    // If the profile lists sda and then nvme0n1, the second is the boot disk and no firmware order
    // is given, nvme0n1 comes first as BIOS 0x80 and sda follows as BIOS 0x81. Disks that a given
    // firmware order omits do not appear.
    for (const SimDisk* d : BiosDiskOrder(m_)) {
        boottime::DiskInfo disk;
        disk.name = names[d->number];
        disk.usb = d->bus == "usb";
        disk.gpt = d->style == "gpt";
        if (disk.gpt)
            disk.gptDiskGuid = m_.GptDiskGuid(*d);
        else
            disk.mbrSignature = m_.DiskSignature(*d);
        char order[32];
        std::snprintf(order, sizeof order, "BIOS 0x%02X", 0x80 + bios++);
        disk.order = order;
        for (const SimPartition* p : PartitionsOnDisk(*d)) {
            boottime::PartitionInfo part;
            // An NVMe disk name ends in a digit, so a p parts it from the partition number:
            // /dev/nvme0n1p2 against /dev/sda2.
            part.device = "/dev/" + disk.name + (d->bus == "nvme" ? "p" : "") + std::to_string(p->number);
            part.offset = static_cast<uint64_t>(p->offset);
            part.length = static_cast<uint64_t>(p->length);
            part.bitlocker = m_.IsBitLocker(*p);
            part.fileSystem = part.bitlocker ? "" : LinuxFileSystem(p->fileSystem);
            if (disk.gpt) part.gptGuid = m_.PartitionGuid(*p);
            // The letters the running Windows gives, as its registry would name them.
            part.windowsLetter = lettersKnown ? p->letter : 0;
            devices_[part.device] = p;
            disk.partitions.push_back(part);
        }
        out.push_back(disk);
    }
    return out;
}

const SimPartition* SimBootMachine::PartitionOfDevice(const std::string& device) const {
    const auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : it->second;
}

std::unique_ptr<boottime::Volume> SimBootMachine::Mount(const boottime::PartitionInfo& partition, bool writable,
                                                        std::string& why) {
    // The file system is tested before encryption: an encrypted NTFS partition is refused as
    // BitLocker-encrypted, but one with a file system that is not recognised is refused for that
    // instead.
    const SimPartition* p = PartitionOfDevice(partition.device);
    if (!p || LinuxFileSystem(p->fileSystem).empty()) {
        why = "no file system the RAM system mounts";
        return nullptr;
    }
    if (m_.IsBitLocker(*p)) {
        why = "BitLocker-encrypted";
        return nullptr;
    }
    return std::make_unique<SimVolume>(m_, m_.VolumeFolder(*p), writable);
}

std::optional<int> SimBootMachine::WaitKey(uint64_t) {
    // The key is given once and without waiting, as the time argument is ignored. Later calls
    // return nothing, just as when the ending holds no key.
    if (keyGiven_ || !ending_.key) return std::nullopt;
    keyGiven_ = true;
    return ending_.key;
}

boottime::ToolResult SimBootMachine::RunImagingTool(const std::vector<std::string>& args, const std::string& jobLine) {
    jobLine_ = jobLine;
    args_ = args;
    // A run the person's answer started again goes as it goes.
    if (runs_++ > 0) ending_ = ToolEnding::AsItGoes;
    // A fixed status skips the simulated tool altogether; 0 counts as success and any other value
    // as failure.
    if (ending_.kind == ToolEnding::Kind::StatusOnly) {
        GhostRun run;
        run.started = true;
        run.exitStatus = ending_.status;
        run.succeeded = ending_.status == 0;
        run.summary = "ended with status " + std::to_string(ending_.status) + " as the test said, writing nothing";
        run_ = run;
    } else {
        run_ = RunGhostLine(m_, jobLine, ending_);
    }
    // Thrown once run_ is set, so the run is on record when RunRamSystem catches the exception.
    // Returning a result instead would let the runner carry on after the power is gone.
    if (run_->powerCut) throw PowerCut{};
    boottime::ToolResult r;
    r.started = run_->started;
    r.exitStatus = run_->exitStatus;
    r.why = run_->summary;
    // An error file counts as found only after a run that started and failed with text to show;
    // errorFile itself is copied either way.
    r.errorFileFound = run_->started && !run_->succeeded && !run_->errorText.empty();
    r.errorFile = run_->errorText;
    r.imageSha256 = run_->imageSha256;
    return r;
}

bool SimBootMachine::HasEfiVariables() { return m_.profile().firmware == Firmware::Uefi; }

std::optional<boottime::EfiVariable> SimBootMachine::ReadEfiVariable(const std::string& name, const std::string& guid,
                                                                     std::string& why) {
    const FirmwareRead r = SimFirmware(m_).Read(name, guid);
    // The text separates the two empty results: it is filled when the read failed and empty when
    // the variable was merely not found.
    why = r.state == FirmwareRead::State::Failed ? "the firmware gives no value" : "";
    if (!r.found()) return std::nullopt;
    return boottime::EfiVariable{r.value.attributes, r.value.bytes};
}

bool SimBootMachine::WriteEfiVariable(const std::string& name, const std::string& guid,
                                      const boottime::EfiVariable& value, std::string& why) {
    if (SimFirmware(m_).Write(name, guid, {value.attributes, value.bytes})) return true;
    why = "the firmware refuses the write";
    return false;
}

std::vector<std::string> SimBootMachine::EfiVariableNames(const std::string& guid) {
    std::vector<std::string> out;
    // GUIDs are compared as exact text, so the caller must spell one as the firmware does, letter
    // case included.
    for (const auto& [g, name] : SimFirmware(m_).Names())
        if (g == guid) out.push_back(name);
    return out;
}

void RunRamSystem(SimMachine& m, const std::string& kind, BootReport& report, ToolEnding toolEnding) {
    boottime::BootRequest request;
    request.set = kind;
    RunRamSystem(m, request, report, toolEnding);
}

void RunRamSystem(SimMachine& m, const boottime::BootRequest& request, BootReport& report, ToolEnding toolEnding) {
    report.outcome = BootOutcome::RamDisk;
    report.ramDisk = request.set;
    boottime::BootLog log([&](const std::string& line) { report.steps.push_back(line.substr(0, line.size() - 1)); });
    // Declared outside the try block so that the tool's run can still be read after a power cut.
    SimBootMachine machine(m, toolEnding);
    try {
        boottime::RunBootSet(request, machine, log);
    } catch (const SimBootMachine::PowerCut&) {
        report.powerCut = true;
        report.failure = "the PC is off: the power went off while the imaging tool ran";
    }
    // Without a run, cloneDone, jobLine and toolArguments stay as the caller passed them. After
    // several runs the report shows the last one.
    if (const auto& run = machine.toolRun()) {
        report.steps.push_back("the simulated imaging tool: " + run->summary);
        report.cloneDone = run->succeeded;
        if (run->started && !run->succeeded && !run->errorText.empty()) report.ghostError = run->errorText;
    }
    if (machine.toolRun()) {
        report.jobLine = machine.toolJobLine();
        report.toolArguments = machine.toolArguments();
    }
    report.restartsAgain = !report.powerCut;
}

}  // namespace qw::sim
