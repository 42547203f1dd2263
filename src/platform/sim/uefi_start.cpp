#include "platform/sim/uefi_start.h"

#include <algorithm>

#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_firmware.h"

namespace qw::sim {

namespace {

constexpr const char* kWindowsBootManager = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
const std::string kGlobal = bootjob::kEfiGlobalGuid;

std::optional<uint16_t> ReadNumber(const SimFirmware& fw, const std::string& name) {
    const auto r = fw.Read(name, kGlobal);
    if (!r.found()) return std::nullopt;
    const auto list = bootjob::DecodeUint16List(r.value.bytes);
    if (!list || list->size() != 1) return std::nullopt;
    return list->front();
}

// Secure Boot lets Debian's shim start only when db trusts one of Microsoft's third-party CAs.
std::optional<std::string> SecureBootRefusal(const SimFirmware& fw) {
    const auto on = fw.Read("SecureBoot", kGlobal);
    if (!on.found() || on.value.bytes != std::string(1, '\1')) return std::nullopt;
    const std::string db = fw.Read("db", bootjob::kEfiDbGuid).value.bytes;
    std::string names;
    for (const char* c : bootjob::kShimSignerCertificates) {
        if (db.find(std::string("CN=") + c) != std::string::npos) return std::nullopt;
        names += std::string(names.empty() ? "" : " nor ") + "\"" + c + "\"";
    }
    return "Access Denied: Secure Boot is on and db holds neither " + names + ", which signed shim";
}

class Firmware {
public:
    Firmware(SimMachine& m, const PayloadIdentity& payloads, std::vector<std::string>& steps)
        : m_(m), fw_(m), payloads_(payloads), steps_(steps) {}

    UefiStart Play(const std::optional<std::string>& choose) {
        UefiStart out;
        std::vector<uint16_t> order;
        if (const auto next = ReadNumber(fw_, "BootNext")) {
            fw_.ConsumeBootNext();
            steps_.push_back("firmware: BootNext = " + bootjob::BootVariableName(*next) + ", consumed at this start");
            order.push_back(*next);
        }
        if (choose)
            for (const auto& [guid, name] : fw_.Names()) {
                const auto number = bootjob::BootVariableNumber(name);
                const auto option = number && guid == kGlobal ? bootjob::DecodeLoadOption(fw_.Read(name, kGlobal).value.bytes)
                                                              : std::nullopt;
                if (option && option->description == *choose && !out.choiceTaken) {
                    steps_.push_back("chosen in the firmware's boot menu: " + name + " \"" + *choose + "\"");
                    order.assign(1, *number);
                    out.choiceTaken = true;
                }
            }
        const auto bootOrder = fw_.Read("BootOrder", kGlobal);
        if (bootOrder.found())
            for (uint16_t n : bootjob::DecodeUint16List(bootOrder.value.bytes).value_or(std::vector<uint16_t>{})) order.push_back(n);
        else if (order.empty())
            return out;
        std::vector<uint16_t> tried;
        for (uint16_t n : order) {
            if (std::find(tried.begin(), tried.end(), n) != tried.end()) continue;
            tried.push_back(n);
            if (Try(n, out)) return out;
        }
        out.kind = UefiStart::Kind::Nothing;
        out.failure = "no boot device: no firmware boot entry could start";
        return out;
    }

private:
    void Next(const std::string& label, const std::string& why) {
        steps_.push_back("firmware: " + label + ": " + why + "; the firmware goes on with the next entry");
    }

    const SimPartition* PartitionOfGuid(const std::string& guid) const {
        for (const auto& d : m_.profile().disks)
            if (d.style == "gpt")
                for (const auto& p : d.partitions)
                    if (m_.PartitionGuid(p) == guid) return &p;
        return nullptr;
    }

    // The set's file `name` as the payload `key` ("EFI/GRUB"); false (a step) otherwise.
    bool SetFile(const std::string& label, const SimPartition& p, const std::string& folder, const std::string& name,
                 const std::string& key, std::optional<StandIn>* found = nullptr) {
        const std::string path = folder + "\\" + name;
        const auto host = PathInVolume(m_.VolumeFolder(p), path);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(host, ec)) {
            Next(label, path + " is missing");
            return false;
        }
        std::string why;
        const auto s = payloads_.Identify(ReadHostFile(host), &why);
        if (!s) {
            Next(label, path + " is no boot payload the simulator can play: " + why);
            return false;
        }
        if (s->type + "/" + s->name != key || s->Value("uefi-set-file") != name) {
            Next(label, path + " is " + s->type + "/" + s->name + ", not the set's " + key);
            return false;
        }
        if (found) *found = s;
        return true;
    }

    bool Try(uint16_t n, UefiStart& out) {
        const std::string name = bootjob::BootVariableName(n);
        const auto read = fw_.Read(name, kGlobal);
        if (!read.found()) {
            Next(name, "no such entry");
            return false;
        }
        const auto option = bootjob::DecodeLoadOption(read.value.bytes);
        if (!option) {
            Next(name, "no load option");
            return false;
        }
        const std::string label = name + " \"" + option->description + "\"";
        if (!(option->attributes & bootjob::kLoadOptionActive)) {
            Next(label, "not active");
            return false;
        }
        const SimPartition* p = option->hasHardDrive ? PartitionOfGuid(option->partitionGuid) : nullptr;
        if (!p) {
            Next(label, option->hasHardDrive ? "no partition of GPT GUID " + option->partitionGuid
                                             : "it names no GPT partition (the simulator plays only those)");
            return false;
        }
        const std::string& file = option->filePath;
        if (bootjob::SameEfiPath(file, kWindowsBootManager)) {
            if (!FileInVolume(m_, *p, file)) {
                Next(label, file + " is not on " + PartitionName(*p));
                return false;
            }
            fw_.SetBootCurrent(n);
            steps_.push_back("firmware starts " + label + ": " + file + " on " + PartitionName(*p));
            out.kind = UefiStart::Kind::BootManager;
            out.partition = p;
            return true;
        }
        const bootjob::UefiSetNames* set = nullptr;
        for (const auto* s : {&bootjob::kUefiOneShot, &bootjob::kUefiRestoreEntry})
            if (bootjob::SameEfiPath(file, std::string(s->folder) + "\\" + bootjob::kUefiShim)) set = s;
        if (!set) {
            Next(label, "the simulator cannot play " + file);
            return false;
        }
        const std::string folder = set->folder;
        if (!SetFile(label, *p, folder, bootjob::kUefiShim, "EFI/SHIM")) return false;
        if (const auto refused = SecureBootRefusal(fw_)) {
            Next(label, *refused);
            return false;
        }
        std::optional<StandIn> cfg;
        const std::string cfgKey = set == &bootjob::kUefiOneShot ? "EFI/OCFG" : "EFI/RCFG";
        if (!SetFile(label, *p, folder, bootjob::kUefiGrub, "EFI/GRUB") ||
            !SetFile(label, *p, folder, bootjob::kUefiGrubCfg, cfgKey, &cfg) ||
            !SetFile(label, *p, folder, bootjob::kUefiKernel, "EFI/KERN") ||
            !SetFile(label, *p, folder, bootjob::kUefiInitrd, "EFI/INRD"))
            return false;
        fw_.SetBootCurrent(n);
        out.kind = UefiStart::Kind::RamSystem;
        out.partition = p;
        out.request.set = cfg->Value("grub-cfg-set");
        out.request.dir = folder;
        std::replace(out.request.dir.begin(), out.request.dir.end(), '\\', '/');
        out.request.part = m_.PartitionGuid(*p);
        steps_.push_back("firmware starts " + label + ": " + file + " on " + PartitionName(*p));
        steps_.push_back("shim starts " + folder + "\\" + bootjob::kUefiGrub);
        steps_.push_back("GRUB reads " + folder + "\\" + bootjob::kUefiGrubCfg + ": qw.set=" + out.request.set +
                         " qw.dir=" + out.request.dir + " qw.part=" + out.request.part);
        steps_.push_back("GRUB starts " + folder + "\\" + bootjob::kUefiKernel + " with " + folder + "\\" +
                         bootjob::kUefiInitrd + ": the RAM system (" + out.request.set + ")");
        return true;
    }

    SimMachine& m_;
    SimFirmware fw_;
    const PayloadIdentity& payloads_;
    std::vector<std::string>& steps_;
};

}  // namespace

UefiStart PlayUefiFirmware(SimMachine& m, const PayloadIdentity& payloads, const std::optional<std::string>& choose,
                           std::vector<std::string>& steps) {
    return Firmware(m, payloads, steps).Play(choose);
}

}  // namespace qw::sim
