#include "platform/sim/stand_in.h"

#include "bootjob/set_names.h"
#include "bootjob/uefi_names.h"

namespace qw::sim {

namespace {

const char* const kHeadPrefix = "QINGWEI STAND-IN PAYLOAD ";
const char* const kHeadSuffix = " - NOT A REAL BOOT FILE";

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

}  // namespace

std::string StandIn::Value(const std::string& key) const {
    for (const auto& [k, v] : values)
        if (k == key) return v;
    return "";
}

std::vector<std::string> StandIn::Values(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : values)
        if (k == key) out.push_back(v);
    return out;
}

std::optional<StandIn> ParseStandIn(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= bytes.size()) {
        const auto end = bytes.find('\n', start);
        lines.push_back(TrimRight(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::string prefix = kHeadPrefix, suffix = kHeadSuffix;
    const std::string& head = lines.front();
    if (head.size() <= prefix.size() + suffix.size() || head.rfind(prefix, 0) != 0 ||
        head.compare(head.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string id = head.substr(prefix.size(), head.size() - prefix.size() - suffix.size());
    const auto slash = id.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == id.size()) return std::nullopt;
    StandIn s{id.substr(0, slash), id.substr(slash + 1), {}};
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] == '#') continue;
        const auto colon = l.find(": ");
        if (colon != std::string::npos && colon > 0)
            s.values.emplace_back(l.substr(0, colon), l.substr(colon + 2));
        else if (l.size() > 1 && l.back() == ':' && l.find(' ') == std::string::npos)
            s.values.emplace_back(l.substr(0, l.size() - 1), "");
        // other lines are no value lines and are skipped
    }
    return s;
}

std::optional<StandIn> StandInOfKey(const std::string& type, const std::string& name) {
    const auto menu = [](const std::string& image) {
        return std::vector<std::pair<std::string, std::string>>{
            {"menu-timeout", "0"},
            {"menu", "find --set-root --ignore-floppies --ignore-cd /" + image},
            {"menu", "map --mem /" + image + " (fd0)"},
            {"menu", "map --hook"},
            {"menu", "chainloader --load-length=512 /" + image},
            {"menu", "rootnoverify (fd0)"}};
    };
    const std::string key = type + "/" + name;
    StandIn s{type, name, {}};
    if (key == "NT5/IMA")
        s.values = {{"qingwei-ramdisk", "one-shot"}};
    else if (key == "PLD/IMA")
        s.values = {{"qingwei-ramdisk", "restore-entry"}};
    else if (key == "NT5/LDR")
        s.values = menu(bootjob::kOneShotNames.image);
    else if (key == "PLD/LDR")
        s.values = menu(bootjob::kRestoreEntryNames.image);
    else if (key == "NT6/MBR")
        s.values = {{"bootsector-loads", "NVLDR"}};
    else if (key == "PLD/MBR")
        s.values = {{"bootsector-loads", "RVLDR"}};
    else if (key == "NT6/EDI")
        s.values = {{"tool", "bcdedit"}};
    else if (key == "MBR/MB")
        s.values = {{"tool", "dspt"}};
    else if (key == "EFI/SHIM")
        s.values = {{"uefi-set-file", bootjob::kUefiShim}};
    else if (key == "EFI/GRUB")
        s.values = {{"uefi-set-file", bootjob::kUefiGrub}};
    else if (key == "EFI/KERN")
        s.values = {{"uefi-set-file", bootjob::kUefiKernel}};
    else if (key == "EFI/INRD")
        s.values = {{"uefi-set-file", bootjob::kUefiInitrd}};
    else if (key == "EFI/OCFG")
        s.values = {{"uefi-set-file", bootjob::kUefiGrubCfg}, {"grub-cfg-set", bootjob::kUefiOneShot.set}};
    else if (key == "EFI/RCFG")
        s.values = {{"uefi-set-file", bootjob::kUefiGrubCfg}, {"grub-cfg-set", bootjob::kUefiRestoreEntry.set}};
    else
        return std::nullopt;
    return s;
}

std::string FormatStandIn(const StandIn& s) {
    std::string out = kHeadPrefix + s.type + "/" + s.name + kHeadSuffix + "\n";
    for (const auto& [k, v] : s.values) out += k + ": " + v + "\n";
    return out;
}

}  // namespace qw::sim
