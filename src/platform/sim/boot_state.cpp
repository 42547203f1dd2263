/*
 * Records a machine's files and boot configuration and finds what differs between two such
 * records. CaptureFiles and BootConfigLines do the reading, while CompareFiles and
 * CompareBootConfig work on the records alone, so a caller takes one before and one after the
 * action it wants to observe. DescribeMachine reads the machine directly and prints its present
 * state for people. An absent boot.ini or store simply contributes no lines, and a store that does
 * not parse is reported as damaged.
 */
#include "platform/sim/boot_state.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/api/file_ops.h"
#include "platform/api/volumes.h"
#include "platform/sim/bcd_editor.h"
#include "platform/sim/pending_staging.h"
#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_codec.h"
#include "platform/sim/sim_firmware.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_tools.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

std::string InVolume(const fs::path& root, const fs::path& p) {
    std::string s = p.lexically_normal().lexically_relative(root.lexically_normal()).generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return "\\" + s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        // getline removes only the line feed, so files with CR LF line ends would keep the CR.
        // Empty lines are kept: "a\r\n\r\nb" gives "a", "" and "b".
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Bytes that do not convert come back unchanged, so a boot.ini in another encoding is still listed
// and compared.
std::string Utf8OfCp936(const std::string& bytes) {
    IconvCodec codec;
    return codec.Cp936ToUtf8(bytes).value_or(bytes);
}

std::optional<std::string> ReadIfExists(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return ReadHostFile(file);
}

// The title of an entry the store names, for lines people read.
std::string Titled(const bcd::BcdIndex& store, const std::string& id) {
    const bcd::BcdObject* o = store.Find(id);
    // An identifier without an object is still printed, so a default or menu line that leads
    // nowhere shows up.
    return id + (o ? " \"" + o->Element("description") + "\"" : " (missing)");
}

}  // namespace

MachineFiles CaptureFiles(const SimMachine& m) {
    MachineFiles out;
    for (const auto& d : m.profile().disks)
        for (const auto& p : d.partitions) {
            // Creates the volume's record before the walk, so an empty or absent folder still
            // appears, with no files in it.
            auto& vol = out[PartitionName(p)];
            const fs::path root = m.VolumeFolder(p);
            std::error_code ec;
            // Both the opening and each step report errors through `ec` instead of throwing; an
            // error ends the walk of this volume and keeps what was gathered so far.
            for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                FileState s;
                s.folder = it->is_directory();
                // The directory bit is masked out because `folder` already says it; otherwise it
                // would be stored twice.
                s.attributes = StoredAttributes(m, it->path()) & ~kAttrDirectory;
                if (!s.folder) {
                    const std::string bytes = ReadHostFile(it->path());
                    s.size = bytes.size();
                    // std::hash promises equal results only within one run of a program, so these
                    // records are for comparing in the same process, not for saving.
                    s.contentHash = std::hash<std::string>{}(bytes);
                }
                vol[InVolume(root, it->path())] = s;
            }
        }
    return out;
}

std::vector<VolumeChanges> CompareFiles(const MachineFiles& before, const MachineFiles& after) {
    std::vector<VolumeChanges> out;
    // Goes by the volumes of the later record. One that the earlier record lacks is compared with
    // an empty map, so its whole content is listed as added.
    for (const auto& [volume, now] : after) {
        static const std::map<std::string, FileState> kEmpty;
        const auto was = before.count(volume) ? before.at(volume) : kEmpty;
        VolumeChanges c{volume, {}};
        // Removed paths come first; added and changed ones follow in a single pass over the later
        // record. Folders are marked by a trailing backslash.
        for (const auto& [path, s] : was)
            if (!now.count(path)) c.lines.push_back("- " + path + (s.folder ? "\\" : ""));
        for (const auto& [path, s] : now) {
            const auto old = was.find(path);
            // A new path gets its "+" line only; with no earlier state there is nothing to compare
            // its content or attributes with.
            if (old == was.end()) {
                c.lines.push_back("+ " + path + (s.folder ? "\\" : ""));
                continue;
            }
            // Content and attributes are tested separately, so one file can give two lines. Going
            // from archive to hidden and archive, for example, reads "A -> HA".
            if (!s.folder && (s.size != old->second.size || s.contentHash != old->second.contentHash))
                c.lines.push_back("~ " + path + " (content)");
            if (s.attributes != old->second.attributes)
                c.lines.push_back("~ " + path + " (attributes " + AttributeLetters(old->second.attributes) + " -> " +
                                  AttributeLetters(s.attributes) + ")");
        }
        if (!c.lines.empty()) out.push_back(std::move(c));
    }
    return out;
}

// The letters come in the fixed order R, H, S, A, so equal attributes give equal text. When none
// of the four is set the result is "-", which keeps the "->" lines readable.
std::string AttributeLetters(uint32_t a) {
    std::string s;
    if (a & kAttrReadOnly) s += 'R';
    if (a & kAttrHidden) s += 'H';
    if (a & kAttrSystem) s += 'S';
    if (a & kAttrArchive) s += 'A';
    return s.empty() ? "-" : s;
}

// Gives one self-contained line per setting, each with its source in front, so that
// CompareBootConfig can match lines as plain text. Without an active partition only the firmware
// lines remain.
std::vector<std::string> BootConfigLines(const SimMachine& m) {
    std::vector<std::string> out;
    for (const auto& l : FirmwareLines(m, false)) out.push_back("firmware: " + l);
    const SimPartition* active = m.ActivePartition();
    if (!active) return out;
    const fs::path root = m.VolumeFolder(*active);
    if (const auto ini = ReadIfExists(PathInVolume(root, "\\boot.ini")))
        for (const auto& l : Lines(Utf8OfCp936(*ini)))
            if (!l.empty()) out.push_back("boot.ini: " + l);
    const StoreLocation where = SystemStoreLocation(m);
    const auto text = ReadIfExists(PathInVolume(root, where.path));
    if (!text) return out;
    const auto store = bcd::BcdStore::Parse(*text);
    if (!store) {
        // This one line replaces all store lines, so a store that becomes damaged shows up as its
        // old lines removed and this one added.
        out.push_back("store: damaged");
        return out;
    }
    const bcd::BcdIndex index(*store);
    if (const bcd::BcdObject* mgr = store->BootManager()) {
        out.push_back("store: default " +
                      (mgr->HasElement("default") ? Titled(index, mgr->Element("default")) : "(none)"));
        out.push_back("store: timeout " + (mgr->HasElement("timeout") ? mgr->Element("timeout") : "(none)"));
        for (const auto& id : mgr->displayOrder) out.push_back("store: menu " + Titled(index, id));
    }
    for (const auto& o : store->objects) {
        // The boot manager's default, timeout and menu are already listed above, so only the other
        // objects get an entry line.
        if (o.application == "bootmgr") continue;
        std::string line = "store: entry " + o.id + " " + o.application;
        // Elements follow the store's own order, and any changed value alters the whole line,
        // which then appears once as removed and once as added.
        for (const auto& [k, v] : o.elements) line += " " + k + "=" + v;
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> CompareBootConfig(const std::vector<std::string>& before,
                                           const std::vector<std::string>& after) {
    // Lines are matched by their text, whatever their position. A timeout changed from 30 to 5
    // gives "- store: timeout 30" and then "+ store: timeout 5".
    std::vector<std::string> out;
    const std::set<std::string> was(before.begin(), before.end()), now(after.begin(), after.end());
    for (const auto& l : before)
        if (!now.count(l)) out.push_back("- " + l);
    for (const auto& l : after)
        if (!was.count(l)) out.push_back("+ " + l);
    return out;
}

namespace {

// A GPT partition's type in words, for any type but basic data (and MBR partitions, which have none).
std::string GptTypeWords(const std::string& type) {
    // Each non-empty result starts with a blank, because the caller appends it straight after the
    // partition's name and flags.
    if (type.empty() || type == kGptTypeBasicData) return "";
    if (type == kGptTypeEfiSystem) return " EFI system partition";
    if (type == kGptTypeMsReserved) return " Microsoft reserved";
    if (type == kGptTypeRecovery) return " recovery";
    return " type " + type;
}

}  // namespace

std::string DescribeMachine(const SimMachine& m) {
    std::ostringstream o;
    const auto& prof = m.profile();
    if (!prof.description.empty()) o << "machine: " << prof.description << "\n";
    o << "firmware: " << (prof.firmware == Firmware::Uefi ? "UEFI" : "BIOS") << ", boot disk " << prof.bootDisk << "\n";
    for (const auto& d : prof.disks) {
        o << "disk " << d.number << " (" << d.bus << ", " << d.style << "): MBR code " << EffectiveMbrCode(m, d);
        // The profile's own code is added only when it differs from the code in effect, which
        // shows that the MBR tool has been at work.
        if (EffectiveMbrCode(m, d) != d.mbrCode) o << " (written by the MBR tool; was " << d.mbrCode << ")";
        o << "\n";
        for (const SimPartition* p : PartitionsOnDisk(d))
            o << "  " << PartitionName(*p) << (p->active ? " active" : "") << (p->windows ? " windows" : "")
              << GptTypeWords(p->typeGuid) << "\n";
    }
    for (const auto& od : prof.otherDrives)
        if (od.media) o << "drive " << od.letter << ": disc \"" << od.mediaLabel << "\"\n";

    if (prof.firmware == Firmware::Uefi) {
        o << "firmware variables:\n";
        for (const auto& l : FirmwareLines(m, true)) o << "  " << l << "\n";
    }
    const SimPartition* active = m.ActivePartition();
    if (active) {
        const fs::path root = m.VolumeFolder(*active);
        if (const auto ini = ReadIfExists(PathInVolume(root, "\\boot.ini"))) {
            o << "boot.ini on " << PartitionName(*active) << ":\n";
            // Indents only lines that have text, so empty lines in boot.ini do not turn into
            // trailing blanks.
            for (const auto& l : Lines(Utf8OfCp936(*ini))) o << (l.empty() ? "" : "  ") << l << "\n";
        }
        const StoreLocation where = SystemStoreLocation(m);
        if (const auto text = ReadIfExists(PathInVolume(root, where.path))) {
            o << "boot configuration store " << where.path << " on " << PartitionName(*active) << ":\n";
            const auto store = bcd::BcdStore::Parse(*text);
            if (!store) {
                o << "  (damaged)\n";
            } else {
                // The running Windows' identifier is passed along so that its entry is listed as
                // {current}.
                for (const auto& l : Lines(bcd::DescribeStore(*store, CurrentEntryIdOf(m, *store))))
                    o << (l.empty() ? "" : "  ") << l << "\n";
            }
        }
    }
    o << "files in partition roots:\n";
    for (const auto& d : prof.disks)
        for (const SimPartition* p : PartitionsOnDisk(d)) {
            o << "  " << PartitionName(*p) << ":";
            std::vector<std::string> names;
            // Takes the error when a volume's folder cannot be opened; the list then stays empty
            // and the partition is shown with "(none)".
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(m.VolumeFolder(*p), ec))
                if (e.is_regular_file())
                    names.push_back(e.path().filename().string() + " " +
                                    AttributeLetters(StoredAttributes(m, e.path())));
            // Directory iteration has no defined order, so sorting keeps the output the same from
            // run to run.
            std::sort(names.begin(), names.end());
            for (const auto& n : names) o << " " << n << ";";
            o << (names.empty() ? " (none)\n" : "\n");
        }
    o << "temporary letters:";
    for (const auto& [letter, target] : m.TempLetters()) o << " " << letter << ": -> " << target << ";";
    o << (m.TempLetters().empty() ? " (none)\n" : "\n");
    o << DescribePendingStagings(m);
    o << "restart requested: " << (m.StateValue(kRestartRequestedKey) ? "yes" : "no") << "\n";
    // Printed only once BootOnce has played a start, since that is what stores this value.
    if (const auto last = m.StateValue("last_boot")) o << "last start: " << *last << "\n";
    return o.str();
}

}  // namespace qw::sim
