/*
 * Plays one start of a simulated PC as a chain of stages, each of which looks for what the next
 * one needs and then hands on or stops. BootOnce does the restart's housekeeping, records files
 * and boot configuration, and runs Boot::Firmware, which leads to the boot manager, NTLDR or a RAM
 * system; a boot-sector file leads on to the loader's menu. The stages share one BootReport: they
 * add steps to it as they go, and the stage that ends the chain settles the outcome. BootOnce then
 * compares the machine with its earlier state, and BootReport::Text turns the result into lines.
 */
#include "platform/sim/boot_simulator.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/sim/bcd_store.h"
#include "platform/sim/boot_ini.h"
#include "platform/sim/payload_identity.h"
#include "platform/sim/sim_boot_machine.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_codec.h"
#include "platform/sim/sim_tools.h"
#include "platform/sim/stand_in.h"
#include "platform/sim/uefi_start.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

// The error_code form of the check turns a path that cannot be examined into "not found" instead
// of an exception. A folder of that name is not found either, since only regular files count.
std::optional<fs::path> FileIn(const SimMachine& m, const SimPartition& p, const std::string& path) {
    const fs::path f = PathInVolume(m.VolumeFolder(p), path);
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) return std::nullopt;
    return f;
}

// What a boot loader finds: it reads no BitLocker-encrypted volume (the Windows boot
// manager's own files are read with FileIn).
std::optional<fs::path> LoaderFileIn(const SimMachine& m, const SimPartition& p, const std::string& path) {
    if (m.IsBitLocker(p)) return std::nullopt;
    return FileIn(m, p, path);
}

// Cuts blanks, tabs and carriage returns at both ends: " 0\r" has its first and last kept
// character at 1, so the length is 1 and "0" remains. Text of nothing but these gives "" before
// any length is computed from npos.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Splits at runs of white space; a blank line gives no words, and quotes do not hold words
// together.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// One menu line in a form shared by boot.ini and the store, so that Choose serves both.
struct MenuEntry {
    std::string title;
    std::string key;  // boot.ini: the path; store: the identifier
};

// One start in progress. The machine and the report are held by reference and must outlive it; the
// wanted title is a copy, because the firmware stage may use it up.
class Boot {
public:
    Boot(SimMachine& m, const std::optional<std::string>& choose, ToolEnding ending, BootReport& r)
        : m_(m), choose_(choose), ending_(ending), r_(r), payloads_(m) {}

    void Firmware() {
        const auto& prof = m_.profile();
        const SimPartition* active = m_.ActivePartition();
        if (prof.firmware == Firmware::Uefi) {
            Step(std::string("firmware: UEFI, Secure Boot ") + (prof.secureBoot ? "on" : "off"));
            const UefiStart start = PlayUefiFirmware(m_, payloads_, choose_, r_.steps);
            // A title chosen in the firmware's menu is no choice in Windows' menu.
            if (start.choiceTaken) choose_.reset();
            // The partition is dereferenced only for the kind BootManager, so that kind must come
            // with one. NoEntries alone leaves the switch and goes on to the fallback below.
            switch (start.kind) {
                case UefiStart::Kind::BootManager:
                    return BootManager(*start.partition, true);
                case UefiStart::Kind::RamSystem:
                    return RunRamSystem(m_, start.request, r_, ending_);
                case UefiStart::Kind::Nothing:
                    return Stop(start.failure);
                case UefiStart::Kind::NoEntries:
                    break;
            }
            // With no firmware entries to follow, the boot manager's file is looked for on the
            // active partition; the null test comes first because FileIn needs a partition.
            if (!active || !FileIn(m_, *active, BootManagerFile(m_)))
                return Stop("the firmware finds no boot program (" + BootManagerFile(m_) +
                            " on the EFI system partition)");
            return BootManager(*active, true);
        }
        // The boot disk goes by its number, not by its place in the list, and stays null when no
        // disk has that number.
        const SimDisk* disk = nullptr;
        for (const auto& d : prof.disks)
            if (d.number == prof.bootDisk) disk = &d;
        Step("firmware: BIOS starts disk " + std::to_string(prof.bootDisk));
        if (!disk) return Stop("no bootable device");
        if (disk->style == "gpt") return Stop("the BIOS finds only the protective MBR of a GPT disk; nothing starts");
        // Asks for the code in effect rather than the profile's, because the MBR tool may have
        // written other code since.
        const std::string code = EffectiveMbrCode(m_, *disk);
        if (code == "foreign")
            return Stop("disk " + std::to_string(disk->number) +
                        "'s MBR holds another boot manager's code, which does not start the active partition");
        Step("MBR code (" + code + ") starts the active partition");
        if (!active) return Stop("Invalid partition table (no active partition)");
        Step("active partition: " + PartitionName(*active));
        // The order matters when a partition holds both files: bootmgr is tried first and ntldr is
        // then not looked at.
        if (FileIn(m_, *active, "\\bootmgr")) return BootManager(*active, false);
        if (FileIn(m_, *active, "\\ntldr")) return Ntldr(*active);
        // The Windows version affects only the message: major version 5 names NTLDR, while any
        // other or an unknown version names BOOTMGR.
        Stop(prof.version && prof.version->major == 5 ? "NTLDR is missing" : "BOOTMGR is missing");
    }

private:
    void Step(const std::string& s) { r_.steps.push_back(s); }
    // Records the end of the start in the outcome, the failure text and the steps. It does not
    // leave the calling method, so a caller with more code after it has to return at once, hence
    // the "return Stop(...)" form.
    void Stop(const std::string& screen) {
        r_.outcome = BootOutcome::Nothing;
        r_.failure = screen;
        Step("stops: " + screen);
    }

    // The entry to start: the chosen title when the menu is shown, else the default.
    std::optional<MenuEntry> Choose(const std::vector<MenuEntry>& menu, const MenuEntry& byDefault, bool shown) {
        if (!choose_) return byDefault;
        // A title that cannot be chosen because the menu is hidden falls back to the default, as a
        // PC nobody can interrupt would; a title absent from a visible menu stops the start
        // further down.
        if (!shown) {
            Step("the menu is not shown (one entry or no wait time); \"" + *choose_ + "\" cannot be chosen");
            return byDefault;
        }
        // Titles must match exactly, case included; of several entries with the same title the
        // first is taken.
        for (const auto& e : menu)
            if (e.title == *choose_) {
                Step("chosen in the menu: " + e.title);
                return e;
            }
        std::string titles;
        for (const auto& e : menu) titles += (titles.empty() ? "" : ", ") + ("\"" + e.title + "\"");
        // The empty result tells the caller that the stop is already recorded and that it has only
        // to return.
        Stop("the boot menu waits: it has no entry titled \"" + *choose_ + "\" (entries: " + titles + ")");
        return std::nullopt;
    }

    // Works out a default path and wait time, lets Choose pick the entry, and then goes by the
    // form of its key: a drive-letter path is a boot-sector file, and anything else must be an ARC
    // path to a Windows folder.
    void Ntldr(const SimPartition& active) {
        Step("NTLDR reads boot.ini");
        const auto iniFile = FileIn(m_, active, "\\boot.ini");
        // These two values hold when boot.ini is missing, and each one also when boot.ini does not
        // give it.
        std::string defaultKey = "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS";
        std::string timeout = "30";
        std::vector<MenuEntry> menu;
        if (!iniFile) {
            Step("boot.ini is missing; NTLDR tries " + defaultKey);
        } else {
            IconvCodec codec;
            const std::string raw = ReadHostFile(*iniFile);
            // Titles may be in code page 936. When the bytes do not convert they are parsed as
            // they are, so the start does not end here.
            const BootIni ini = ParseBootIni(codec.Cp936ToUtf8(raw).value_or(raw));
            defaultKey = ini.defaultKey.value_or(defaultKey);
            timeout = ini.timeout.value_or(timeout);
            for (const auto& e : ini.entries) menu.push_back({e.title, e.key});
        }
        // A default path that no entry lists is still tried, with the path as its title. The loop
        // runs to the end, so the last of several entries with that path supplies the title.
        MenuEntry byDefault{defaultKey, defaultKey};
        for (const auto& e : menu)
            if (EqualsIgnoreAsciiCase(e.key, defaultKey)) byDefault = e;
        // A single entry leaves nothing to choose, and a zero wait time hides even a longer menu.
        // Trimming makes "0 " count as "0".
        const bool shown = menu.size() > 1 && Trim(timeout) != "0";
        Step("boot.ini default: " + byDefault.key + ", timeout " + timeout + ", " + std::to_string(menu.size()) +
             " entries");
        const auto entry = Choose(menu, byDefault, shown);
        if (!entry) return;
        const std::string& key = entry->key;
        if (key.size() > 2 && key[1] == ':' && key[2] == '\\') {
            // NTLDR reads a boot-sector file from its own partition, whatever the letter says.
            Step("NTLDR loads the boot-sector file " + key + " from " + PartitionName(active));
            // Dropping the first two characters turns "C:\nvldr" into "\nvldr", which is then
            // looked up on the active partition.
            const auto file = FileIn(m_, active, key.substr(2));
            if (!file) return Stop("NTLDR cannot open the boot-sector file " + key);
            return BootSectorFile(*file, key);
        }
        const SimPartition* p = nullptr;
        std::string folder;
        if (!ArcPartition(key, p, folder)) return Stop("NTLDR cannot use the boot path " + key);
        // Only the presence of the kernel file is tested, not its content; the folder already
        // begins with a backslash, so the parts simply join.
        if (!FileIn(m_, *p, folder + "\\system32\\ntoskrnl.exe"))
            return Stop("Windows could not start because the following file is missing or corrupt: " + folder +
                        "\\system32\\ntoskrnl.exe");
        StartWindows(*p);
    }

    // "multi(0)disk(0)rdisk(R)partition(P)\FOLDER" in BIOS disk order and on-disk order.
    bool ArcPartition(const std::string& key, const SimPartition*& p, std::string& folder) {
        // Names are searched in the lower-case copy, but the positions found there also cut the
        // folder out of the original key, so both texts must keep the same length.
        const std::string l = ToLowerAscii(key);
        const auto num = [&l](const std::string& name, size_t& end) -> int {
            const auto at = l.find(name + "(");
            if (at == std::string::npos) return -1;
            end = l.find(')', at);
            if (end == std::string::npos) return -1;
            const std::string digits = l.substr(at + name.size() + 1, end - at - name.size() - 1);
            // At most three digits are let through, which keeps std::stoi from throwing on an
            // empty, non-numeric or overlong number.
            if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
                return -1;
            return std::stoi(digits);
        };
        size_t end = 0;
        if (l.rfind("multi(0)disk(0)", 0) != 0) return false;
        // The partition has to be read last: it leaves `end` at its closing bracket, and the
        // folder starts right behind. For "multi(0)disk(0)rdisk(0)partition(2)\WINDOWS" this gives
        // disk 0, partition 2 and the folder "\WINDOWS".
        const int rdisk = num("rdisk", end);
        const int partition = num("partition", end);
        // Disks count from 0 and partitions from 1, so partition(2) is parts[1] below. The upper
        // bounds are tested before each vector is indexed.
        if (rdisk < 0 || partition < 1) return false;
        folder = key.substr(end + 1);
        const auto disks = BiosDiskOrder(m_);
        if (static_cast<size_t>(rdisk) >= disks.size()) return false;
        const auto parts = PartitionsOnDisk(*disks[rdisk]);
        if (static_cast<size_t>(partition) > parts.size()) return false;
        p = parts[partition - 1];
        // The partition and folder may already be filled in when this returns false, so callers
        // may use them only after true.
        return !folder.empty() && folder[0] == '\\';
    }

    // Reads the store on the given partition, settles the entry and starts what its application
    // type calls for. `uefi` matters only for boot-sector entries, which need BIOS firmware.
    void BootManager(const SimPartition& active, bool uefi) {
        const StoreLocation where = SystemStoreLocation(m_);
        Step("Windows Boot Manager reads " + where.path + " on " + PartitionName(active));
        const auto file = FileIn(m_, active, where.path);
        if (!file) return Stop("The Boot Configuration Data file is missing: " + where.path + " (0xc000000f)");
        std::string why;
        const auto store = bcd::BcdStore::Parse(ReadHostFile(*file), &why);
        // A store that parses but has no boot manager object counts as damaged too; the reason in
        // brackets is added only when parsing itself failed.
        if (!store || !store->BootManager())
            return Stop("The Boot Configuration Data file contains errors: " + where.path +
                        (store ? "" : " (" + why + ")"));
        const bcd::BcdObject& mgr = *store->BootManager();
        std::vector<MenuEntry> menu;
        // The index points into the store's objects, which stay unchanged here. Identifiers in the
        // display order that name no object are left out of the menu and of its entry count.
        const bcd::BcdIndex index(*store);
        for (const auto& id : mgr.displayOrder)
            if (const bcd::BcdObject* o = index.Find(id)) menu.push_back({o->Element("description"), o->id});
        // Stays null both when no default is set and when the default names an object the store
        // does not have.
        const bcd::BcdObject* def = mgr.HasElement("default") ? store->Find(mgr.Element("default")) : nullptr;
        const std::string timeout = mgr.HasElement("timeout") ? mgr.Element("timeout") : "30";
        Step("store default: " + (def ? def->id + " \"" + def->Element("description") + "\"" : std::string("(none)")) +
             ", timeout " + timeout + ", " + std::to_string(menu.size()) + " entries in the menu");
        if (!def && !choose_) return Stop("the boot menu waits for a choice (the store has no valid default)");
        const bool shown = menu.size() > 1 && timeout != "0";
        const MenuEntry byDefault = def ? MenuEntry{def->Element("description"), def->id} : MenuEntry{};
        // Without a default the menu counts as shown even with a single entry. Since a title is
        // then certain to be wanted, Choose returns a real menu entry or stops, and never hands
        // back the empty `byDefault`.
        const auto entry = Choose(menu, byDefault, shown || !def);
        if (!entry) return;
        // The dereference relies on the key being the identifier of an object in this same store,
        // either from the menu or from the default.
        const bcd::BcdObject& o = *store->Find(entry->key);
        Step("starts entry " + o.id + " \"" + o.Element("description") + "\" (" + o.application + ")");
        const std::string device = o.HasElement("device") ? o.Element("device") : o.Element("osdevice");
        const SimPartition* target = nullptr;
        // "boot" means the partition the boot manager was read from. "partition=" is 10 characters
        // long, so "partition=\Device\HarddiskVolume2" passes on "\Device\HarddiskVolume2". Any
        // other form leaves the target null and stops below.
        if (ToLowerAscii(device) == "boot")
            target = &active;
        else if (ToLowerAscii(device).rfind("partition=", 0) == 0)
            target = PartitionOfDevice(m_, device.substr(10));
        if (!target) return Stop("Windows Boot Manager: the entry's device is unavailable: " + device);
        const std::string path = o.Element("path");
        if (o.application == "osloader") {
            if (path.empty() || !FileIn(m_, *target, path))
                return Stop("Windows failed to start. File: " + path + " Status: 0xc000000f");
            return StartWindows(*target);
        }
        if (o.application != "bootsector")
            return Stop("the simulator cannot play a boot application of type " + o.application);
        if (uefi)
            return Stop("Windows Boot Manager: a real-mode boot sector cannot start with UEFI firmware (" + path + ")");
        // An empty path is treated as a missing file without asking FileIn, so it ends in the same
        // error screen.
        const auto sector = path.empty() ? std::nullopt : FileIn(m_, *target, path);
        if (!sector)
            return Stop("Windows failed to start. File: " + path + " on " + PartitionName(*target) +
                        " Status: 0xc000000f");
        BootSectorFile(*sector, path);
    }

    // A boot-sector program: the stand-in (or the real payload it stands for) names the loader
    // file it searches for.
    void BootSectorFile(const fs::path& file, const std::string& name) {
        std::string why;
        const auto s = payloads_.Identify(ReadHostFile(file), &why);
        if (!s) return Stop(name + " is no boot payload the simulator can play: " + why);
        // A payload with a menu of its own is already the loader and runs directly; otherwise it
        // must name the loader file to search for.
        if (!s->Values("menu").empty()) return Loader(*s, name);
        const std::string target = s->Value("bootsector-loads");
        if (target.empty()) return Stop(name + " (" + s->type + "/" + s->name + ") is no boot-sector program");
        // Searches partition roots in BIOS disk order, then on-disk order. The first file of that
        // name decides: if it turns out not to be a playable loader, the start stops and later
        // partitions are not tried.
        for (const SimDisk* d : BiosDiskOrder(m_))
            for (const SimPartition* p : PartitionsOnDisk(*d))
                if (const auto loader = LoaderFileIn(m_, *p, "\\" + target)) {
                    Step(name + " finds " + target + " on " + PartitionName(*p));
                    const auto ls = payloads_.Identify(ReadHostFile(*loader), &why);
                    if (!ls) return Stop(target + " is no loader the simulator can play: " + why);
                    if (ls->Values("menu").empty())
                        return Stop(target + " (" + ls->type + "/" + ls->name + ") is no loader the simulator can play");
                    return Loader(*ls, target);
                }
        Stop(name + " finds no " + target + " on any partition");
    }

    // The loader's embedded menu entry, command by command.
    void Loader(const StandIn& loader, const std::string& name) {
        // The commands mostly record state: the root partition, the image in memory, the chained
        // file and whether the floppy is root. Only after the last line is this state judged, and
        // the RAM system is started if it fits together.
        Step(name + " (loader) runs its menu");
        const SimPartition* root = nullptr;
        bool rootIsFloppy = false;
        // `mapped` and `chained` are lower-case names for comparing, `mappedName` keeps the
        // spelling for messages, and `mappedBytes` holds the image as read by the map command.
        std::string mapped, mappedName, mappedBytes, chained;
        for (const auto& line : loader.Values("menu")) {
            const auto w = Words(line);
            if (w.empty()) continue;
            const std::string cmd = ToLowerAscii(w[0]);
            // Options come before the file name, so the last word is the argument: in "find
            // --set-root /x" it is "/x".
            const std::string last = w.back();
            // Resolves a loader path such as "/a/b" to "\a\b" on the root partition. It gives
            // nothing until a find with --set-root has set that partition, or when the path lacks
            // its leading slash.
            const auto inRoot = [&](const std::string& f) -> std::optional<fs::path> {
                if (!root || f.empty() || f[0] != '/') return std::nullopt;
                std::string p = f;
                for (char& c : p)
                    if (c == '/') c = '\\';
                return LoaderFileIn(m_, *root, p);
            };
            if (cmd == "find") {
                std::string p = last;
                for (char& c : p)
                    if (c == '/') c = '\\';
                // The loops run on after a match, but the test on `found` keeps the first
                // partition and skips further file checks.
                const SimPartition* found = nullptr;
                for (const SimDisk* d : BiosDiskOrder(m_))
                    for (const SimPartition* part : PartitionsOnDisk(*d))
                        if (!found && LoaderFileIn(m_, *part, p)) found = part;
                if (!found)
                    return Stop(name + ": Error 15: File not found (" + last + "); the loader stays at its prompt");
                Step(name + ": find " + last + " -> " + PartitionName(*found));
                // Without --set-root a find only tests that the file exists. Setting the root also
                // takes it away from the floppy, so a later root (fd0) is needed again.
                if (std::find(w.begin(), w.end(), "--set-root") != w.end()) {
                    root = found;
                    rootIsFloppy = false;
                }
            } else if (cmd == "map" && w.size() == 2 && w[1] == "--hook") {
                // Passed over because the map command with --mem has already recorded the image
                // here.
                continue;
            } else if (cmd == "map" && w.size() == 4 && w[1] == "--mem" && ToLowerAscii(w[3]) == "(fd0)") {
                const auto f = inRoot(w[2]);
                if (!f) return Stop(name + ": Error 15: File not found (" + w[2] + ")");
                mapped = ToLowerAscii(w[2]);
                mappedName = w[2];
                mappedBytes = ReadHostFile(*f);
                Step(name + ": " + w[2] + " loaded into memory as the first floppy");
            } else if (cmd == "chainloader") {
                // The file is looked up on the partition set by find even after the root has moved
                // to (fd0), since that command leaves `root` as it was.
                if (!inRoot(last)) return Stop(name + ": Error 15: File not found (" + last + ")");
                chained = ToLowerAscii(last);
            } else if ((cmd == "rootnoverify" || cmd == "root") && w.size() == 2 && ToLowerAscii(w[1]) == "(fd0)") {
                // The floppy exists only once an image is mapped, so the map command has to come
                // before this one.
                if (mapped.empty()) return Stop(name + ": Error 21: Selected disk does not exist (fd0)");
                rootIsFloppy = true;
            } else if (cmd != "timeout" && cmd != "default" && cmd != "title" && cmd != "boot") {
                // An unknown command ends the start instead of being skipped, because what follows
                // might depend on its effect.
                return Stop(name + ": the simulator does not play the loader command \"" + line + "\"");
            }
        }
        // The chained file must be the one in memory, case ignored: "map --mem /A.IMG (fd0)" with
        // "chainloader /a.img" compares "/a.img" with itself and passes.
        if (!rootIsFloppy || mapped.empty() || chained != mapped)
            return Stop(name + ": the menu entry boots nothing the simulator knows");
        // Set beforehand because an image can be identified and still carry neither RAM-disk kind,
        // and the message below needs a reason in that case too.
        std::string why = "it is no RAM-disk image";
        const auto image = payloads_.Identify(mappedBytes, &why);
        const std::string kind = image ? image->Value("qingwei-ramdisk") : "";
        if (kind != "one-shot" && kind != "restore-entry")
            return Stop(name + ": " + mappedName + " is no RAM disk the simulator can play: " + why);
        Step("the RAM disk " + mappedName + " boots (" + kind + ")");
        RunRamSystem(m_, kind, r_, ending_);
    }

    void StartWindows(const SimPartition& p) {
        r_.outcome = BootOutcome::Windows;
        r_.windowsPartition = p.volumeId;
        Step("Windows starts from " + PartitionName(p));
    }

    SimMachine& m_;
    // Not const: it is cleared once the firmware's menu has used the title, so that Windows' menu
    // takes its default.
    std::optional<std::string> choose_;
    const ToolEnding ending_;
    BootReport& r_;
    const PayloadIdentity payloads_;
};

}  // namespace

// The screen, job and error lines appear only when there is something to tell, while both change
// sections are always printed and say "none" when empty.
std::string BootReport::Text() const {
    std::ostringstream o;
    switch (outcome) {
        case BootOutcome::Windows:
            o << "started: Windows on " << windowsPartition << "\n";
            break;
        case BootOutcome::RamDisk:
            o << "started: the RAM disk (" << ramDisk << ")\n";
            break;
        case BootOutcome::Nothing:
            o << "started: nothing\n";
            break;
    }
    if (!failure.empty()) o << "screen: " << failure << "\n";
    for (const auto& s : steps) o << "  " << s << "\n";
    if (jobLine) o << "job: " << *jobLine << "\n";
    if (ghostError) o << "GHOSTERR.TXT: " << *ghostError << "\n";
    if (restartsAgain) o << "the PC restarts again\n";
    if (powerCut) o << "the power went off while the imaging tool ran\n";
    o << "file changes:" << (fileChanges.empty() ? " none\n" : "\n");
    for (const auto& v : fileChanges) {
        o << "  " << v.volume << ":\n";
        for (const auto& l : v.lines) o << "    " << l << "\n";
    }
    o << "boot configuration changes:" << (bootConfigChanges.empty() ? " none\n" : "\n");
    for (const auto& l : bootConfigChanges) o << "  " << l << "\n";
    return o.str();
}

BootReport BootOnce(SimMachine& m, const std::optional<std::string>& chooseEntryTitle, ToolEnding toolEnding) {
    BootReport r;
    // The letters are collected before they are cleared, because the first step of the report
    // names them.
    std::string gone;
    for (const auto& [letter, target] : m.TempLetters()) gone += std::string(" ") + letter + ":";
    m.ClearTempLetters();
    r.steps.push_back(gone.empty() ? "restart" : "restart: temporary letters" + gone + " are gone");
    m.SetStateValue(kRestartRequestedKey, std::nullopt);
    // Both records are taken after the restart's housekeeping and before the firmware runs, so the
    // comparisons below show what the start itself changed. They are made whatever the outcome,
    // even when the PC stops at an error.
    const MachineFiles filesBefore = CaptureFiles(m);
    const auto configBefore = BootConfigLines(m);

    Boot(m, chooseEntryTitle, toolEnding, r).Firmware();

    r.fileChanges = CompareFiles(filesBefore, CaptureFiles(m));
    r.bootConfigChanges = CompareBootConfig(configBefore, BootConfigLines(m));
    // A one-line summary kept in the machine's state, where DescribeMachine finds it as the last
    // start, and also written to the event log.
    const std::string last = r.outcome == BootOutcome::Windows   ? "windows " + r.windowsPartition
                             : r.outcome == BootOutcome::RamDisk ? "ramdisk " + r.ramDisk
                                                                 : "nothing: " + r.failure;
    m.SetStateValue("last_boot", last);
    m.LogEvent("boot " + last);
    return r;
}

}  // namespace qw::sim
