// qwsim: create simulated PCs and run the program's work on them from a shell.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "boot_commands.h"
#include "catalogue_command.h"
#include "data_commands.h"
#include "deploy/staging.h"
#include "disk/disk_mapping.h"
#include "build_config.h"
#include "inspect/registry_path.h"
#include "inspect/windows_version.h"
#include "platform/sim/sim_platform.h"
#include "layout_generator.h"
#include "soak_command.h"

namespace {

using qw::sim::MachineError;
using qw::sim::SimMachine;
using qw::sim::SimPlatform;

// Printed to standard output for --help and to standard error after a UsageError. An option shown
// here with a value must also be in main's valueOptions, or Parse treats it as a flag.
const char* const kUsage =
    "usage:\n"
    "  qwsim new --profile FILE --dir DIR\n"
    "  qwsim start --machine DIR\n"
    "  qwsim version --machine DIR\n"
    "  qwsim reg --machine DIR PATH VALUE [--dword]\n"
    "  qwsim map --machine DIR LETTER\n"
    "      Prints the drive's disk and partition as the imaging tool numbers them (\"1:2\"), or \"nil\".\n"
    "  qwsim stage reinstall|restore|backup|restore-entry --machine DIR [--image PATH] [--seconds N]\n"
    "              [--with-restore-entry] [--payloads FOLDER] [--clear-encryption]\n"
    "      Starts the program (run state, working folders) and stages the boot-time job, as the\n"
    "      install page (reinstall) and the one-key page (the others) do; prints each flow's\n"
    "      status text. Exit 0 when everything was staged, 1 when a flow failed.\n"
    "      --clear-encryption: answers yes where the page asks before clearing an encrypted C:.\n"
    "      reinstall: --image is the downloaded image, a Windows path on the machine (normally in\n"
    "        SystemDir); an image on a CD or USB disk is copied to the work drive first.\n"
    "      restore: --image is the image to restore (default: SystemBakImage).\n"
    "      backup: --with-restore-entry installs the lasting restore entry first (CheckBox7).\n"
    "      restore-entry, --with-restore-entry: --seconds is the boot menu time (default 5).\n"
    "      --payloads: the payload folder the program carries (<TYPE>/<NAME>, default the build's);\n"
    "        the machine remembers it, and `boot` plays real payloads its MANIFEST lists.\n"
    "  qwsim boot --machine DIR [--choose TITLE] [--tool-ends power-cut|fails-after-writing|exit:N] [--press r|esc] [--json]\n"
    "      Plays the next start (TITLE picks a boot-menu entry, or on UEFI a firmware boot entry by\n"
    "      its description, for this start); prints what ran and what changed.\n"
    "      --tool-ends: the imaging tool's run ends by a power cut, or fails after it began writing,\n"
    "        or ends with status N having written nothing (as the boot tests' stand-in tool does).\n"
    "      --press: the key pressed when the RAM system asks (R runs an unfinished load once more,\n"
    "        Esc gives it up); without it nobody is there.\n"
    "      --json: the report as JSON, with the RAM system's lines and the tool's arguments apart.\n"
    "      Exit 0 when Windows or the RAM disk started, 1 when the PC stopped before.\n"
    "  qwsim data-backup --machine DIR [--groups w,s,d] [--wizard]\n"
    "      Backs up the personal folders as the one-key page does (--wizard: as the wizard's step):\n"
    "      w My Documents, s Favorites, d both desktops (default all). Prints the status texts and\n"
    "      every file not copied with the reason, then the report the page shows. Exit 0 when\n"
    "      everything was copied, 1 otherwise (a full disk, a file or folder left out, a link not\n"
    "      followed).\n"
    "  qwsim data-restore --machine DIR [--groups w,s,d] [--newer keep|replace]\n"
    "      Copies the backups back over the current folders (it never deletes); as data-backup.\n"
    "      Files on the PC newer than their backups are listed and kept (the page's default\n"
    "      answer), or replaced with --newer replace.\n"
    "  qwsim data-status --machine DIR\n"
    "      The backup page's status lines and system image texts.\n"
    "  qwsim show --machine DIR\n"
    "      The firmware's boot entries and variables (UEFI), the boot configuration, MBR code,\n"
    "      root files, temporary letters and pending restart.\n"
    "  qwsim firmware --machine DIR [--json]\n"
    "      Every firmware variable of a UEFI machine; --json: name, guid, attributes and the\n"
    "      bytes in hex, as an OVMF variable store would hold them. Exit 1 on a BIOS machine.\n"
    "  qwsim pending --machine DIR\n"
    "      The stagings waiting for the next start, from the program's staging record: the job,\n"
    "      its image, where the boot configuration as before is kept, the files laid down.\n"
    "  qwsim cancel --machine DIR\n"
    "      Takes the pending stagings back as the program's cancel link does. Exit 0 when they\n"
    "      were cancelled or nothing was pending, 1 when something stayed (with the reason).\n"
    "  qwsim snapshot --machine DIR VOLUME --out PATH\n"
    "      Writes an image of VOLUME (a letter or a volume id such as disk0p1) to PATH, a Windows\n"
    "      path on the machine (X:\\...) or a host path.\n"
    "  qwsim soak [--layouts N] [--first N] [--jobs N] [--sample]\n"
    "      Generates N simulated PCs (default 1000, numbered from --first, default 1), plays every\n"
    "      staging scenario on each (--sample: three drawn ones) with and without faults, starts\n"
    "      them up to three times and checks that each PC starts Windows with exactly the\n"
    "      intended partitions changed. Prints the counts; exit 1 when a violation was found.\n"
    "  qwsim layout N\n"
    "      Prints generated layout N as a profile, for `qwsim new`.\n"
    "  qwsim catalogue FILE [--key KEY]\n"
    "      Reads a catalogue file (xitongbiao.txt, code page 936) as the program does and prints\n"
    "      each entry: number, fields, downloadable or not, file name taken or refused, checksum.\n"
    "      Exit 0 when every entry is usable, 1 when some are refused, 2 when FILE cannot be read.\n"
    "      --key: a minisign public key (the base64 line) or its file; FILE.minisig must then be a\n"
    "      good signature by it with the trusted comment \"qingwei-catalogue seq=N\" (else the\n"
    "      reason, exit 1), and every downloadable entry needs its SHA-256.\n";

// The command line after the command word, sorted by Parse. A repeated option keeps its last
// value, while flags and positional arguments keep their order and their duplicates.
struct Args {
    std::map<std::string, std::string> options;  // --name value
    std::vector<std::string> flags;              // --name alone
    std::vector<std::string> positional;
};

// Kept apart from other errors so that main can add the usage text. It derives from std::exception
// through runtime_error, so its handler has to stand before the general one.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts at index 2, past the program name and the command. For example, "stage reinstall
// --machine PC --clear-encryption" gives the positional "reinstall", the option machine=PC and the
// flag clear-encryption. Which names take a value is decided by one list for all commands, so a
// name cannot be a flag in one and an option in another.
Args Parse(int argc, char** argv, const std::vector<std::string>& valueOptions) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            // The whole rest of the argument is the name. There is no splitting at "=", so
            // "--dir=x" becomes a flag called "dir=x".
            const std::string name = s.substr(2);
            bool takesValue = false;
            // == binds tighter than |=, so this collects whether any listed name matched.
            for (const auto& v : valueOptions) takesValue |= v == name;
            if (takesValue) {
                if (i + 1 >= argc) throw UsageError("option " + s + " needs a value");
                // Takes the next argument whatever it looks like, even one starting with "--", and
                // moves past it so that it is not read again as a positional.
                a.options[name] = argv[++i];
            } else {
                a.flags.push_back(name);
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

// For options without a default. Absence ends the command through UsageError; an empty value that
// was given is returned as it is.
std::string Need(const Args& a, const std::string& name) {
    const auto it = a.options.find(name);
    if (it == a.options.end()) throw UsageError("missing --" + name);
    return it->second;
}

// Looks at flags only, so a name listed in valueOptions is never found here, even when it was
// given.
bool Has(const Args& a, const std::string& flag) {
    for (const auto& f : a.flags)
        if (f == flag) return true;
    return false;
}

int CmdNew(const Args& a) {
    // If both options are missing, either may be the one reported, because C++ does not fix the
    // order in which the arguments are evaluated.
    const SimMachine m = SimMachine::Create(Need(a, "profile"), Need(a, "dir"));
    std::cout << "created " << m.dir().string() << (m.profile().description.empty() ? "" : ": ")
              << m.profile().description << "\n";
    return 0;
}

// Runs the program's startup on the machine and prints the resulting names, paths and addresses as
// NAME=value lines in table order. Some come from the run state that RunStartup fills, the others
// from its result.
int CmdStart(const Args& a) {
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    qw::RunState state;
    const qw::StartupResult r = qw::RunStartup(sp.platform(), state, qw::build::kServerBase);
    // The address goes into the machine's event log; this command opens nothing itself.
    m.LogEvent("navigate " + r.statsUrl);
    // The table points into state and r instead of copying, so both must outlive the loop and stay
    // unchanged until it has printed them.
    const std::pair<const char*, const std::string*> lines[] = {
        {"WorkDir", &state.WorkDir},         {"SystemDir", &state.SystemDir},
        {"SystemBakDir", &state.SystemBakDir}, {"SystemBakImage", &state.SystemBakImage},
        {"DataBakDir", &state.DataBakDir},   {"ReinstallTitle", &state.ReinstallTitle},
        {"RestoreTitle", &state.RestoreTitle}, {"SoftUrl", &state.SoftUrl},
        {"SoftUrl111", &state.SoftUrl111},   {"SoftUrl11", &state.SoftUrl11},
        {"QqPageUrl", &state.QqPageUrl},     {"SharePageUrl", &state.SharePageUrl},
        {"StatsPageUrl", &r.statsUrl},       {"VersionLabel", &r.versionLabel},
        {"ShortcutFile", &r.shortcutFile},
    };
    for (const auto& [name, value] : lines) std::cout << name << "=" << *value << "\n";
    return 0;
}

// Prints generation, edition and bitness on three lines without names, so a script tells them
// apart by their order. It does not run the startup, as these queries need no run state.
int CmdVersion(const Args& a) {
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    auto& p = sp.platform();
    qw::RegistryReader reader(p.registry, p.system);
    std::cout << qw::GetWindowsGeneration(p.system) << "\n"
              << qw::GetWindowsEditionName(p.system, reader) << "\n"
              << qw::GetBitnessText(p.system) << "\n";
    return 0;
}

// Prints one flow's outcome; true when it staged.
bool PrintStageOutcome(const std::string& flow, const qw::StageOutcome& out) {
    if (out.staged) {
        std::cout << flow << ": staged\n";
        return true;
    }
    // An error box wins over the status text, which is printed only when no box was raised.
    std::cout << flow << ": " << (out.errorBox.empty() ? out.statusText : out.errorBox) << "\n";
    return false;
}

// Prepares the machine as a program start would, then runs the named flow. The order matters: the
// payload folder must be settled before the platform is built with it, and the startup must have
// filled the run state before a flow uses its paths. A flow that fails gives 1, while a wrong
// argument is thrown as UsageError and ends as 2 in main.
int CmdStage(const Args& a) {
    if (a.positional.size() != 1) throw UsageError("stage needs one of reinstall, restore, backup, restore-entry");
    const std::string flow = a.positional[0];
    const auto image = a.options.find("image");
    // Stays text and is passed on as typed; only the restore entry uses it.
    const std::string seconds = a.options.count("seconds") ? a.options.at("seconds") : "5";
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    const auto payloads = a.options.find("payloads");
    std::filesystem::path payloadFolder = qw::sim::BuiltInPayloadFolder();
    if (payloads != a.options.end()) {
        payloadFolder = payloads->second;
        // Checked here so that a mistyped folder is reported as a usage error before the platform
        // is built with it.
        if (!std::filesystem::is_directory(payloadFolder)) throw UsageError("--payloads " + payloads->second + " is no folder");
    }
    SimPlatform sp(m, payloadFolder);
    qw::RunState state;
    (void)qw::RunStartup(sp.platform(), state, qw::build::kServerBase);
    // This is the simulated PC, where the stand-in payloads belong.
    qw::StageContext ctx{sp.platform(), state, true};
    // The answer the install page's question about an encrypted Windows partition would get.
    ctx.clearEncryptionAgreed = Has(a, "clear-encryption");
    bool staged = true;
    if (flow == "reinstall") {
        if (image == a.options.end()) throw UsageError("stage reinstall needs --image");
        // Splits at the last backslash and drops it: D:\QWGhost\System\a.gho gives the folder
        // D:\QWGhost\System and the name a.gho. A path with forward slashes only has no place to
        // cut and is refused.
        const auto cut = image->second.find_last_of('\\');
        if (cut == std::string::npos) throw UsageError("--image must be a Windows path such as D:\\QWGhost\\System\\a.gho");
        staged = PrintStageOutcome(flow, qw::StageReinstall(ctx, image->second.substr(0, cut), image->second.substr(cut + 1)));
    } else if (flow == "restore") {
        // StageRestore takes no path argument, so the image has to be named in the run state
        // before the call. Without --image it is the system backup's path as the startup left it.
        state.RestoreImagePath = image != a.options.end() ? image->second : state.SystemBakImage;
        staged = PrintStageOutcome(flow, qw::StageRestore(ctx));
    } else if (flow == "backup" || flow == "restore-entry") {
        if (image != a.options.end()) throw UsageError("--image is for reinstall and restore");
        // The entry comes before the backup when both are asked for. An error box ends the command
        // at once; a failure that only has a status text lets the backup go on.
        if (flow == "restore-entry" || Has(a, "with-restore-entry")) {
            const qw::StageOutcome entry = qw::InstallRestoreEntry(ctx, seconds);
            staged = PrintStageOutcome("restore-entry", entry);
            if (!entry.errorBox.empty()) return 1;  // the page action ends there
        }
        // The call stands left of && so that the backup runs even when the entry failed before it.
        // With the operands swapped, a false staged would skip it. The entry's failure still
        // counts: false from either makes the exit status 1.
        if (flow == "backup") staged = PrintStageOutcome(flow, qw::StageSystemBackup(ctx)) && staged;
    } else {
        throw UsageError("unknown flow " + flow);
    }
    return staged ? 0 : 1;
}

int CmdReg(const Args& a) {
    if (a.positional.size() != 2) throw UsageError("reg needs PATH and VALUE");
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    qw::RegistryReader reader(sp.platform().registry, sp.platform().system);
    // The flag alone picks the reading method; the command does not look up which type the value
    // has.
    if (Has(a, "dword"))
        std::cout << reader.ReadRegDword(a.positional[0], a.positional[1]) << "\n";
    else
        std::cout << reader.ReadRegString(a.positional[0], a.positional[1]) << "\n";
    return 0;
}

int CmdMap(const Args& a) {
    if (a.positional.size() != 1) throw UsageError("map needs a drive LETTER");
    const std::string& letter = a.positional[0];
    // Accepts "C" and "C:" but not "C:\". An empty argument fails here, so the test below never
    // looks at its first character.
    const bool oneLetter = letter.size() == 1 || (letter.size() == 2 && letter[1] == ':');
    // The cast is needed because isalpha is undefined for negative values, which a non-ASCII byte
    // gives where char is signed.
    if (!oneLetter || !std::isalpha(static_cast<unsigned char>(letter[0])))
        throw UsageError("map needs a drive letter such as C, not " + letter);
    SimMachine m = SimMachine::Open(Need(a, "machine"));
    SimPlatform sp(m);
    std::cout << qw::DiskMapper(sp.platform()).GetImagingDiskPartition(letter[0]).Text() << "\n";
    return 0;
}

}  // namespace

// Picks the command by name and turns its result into the exit status. Each branch returns, so a
// name that matches none of them reaches the throw at the end. Commands use 1 for a run that
// worked but had a bad result, such as a flow that did not stage; whatever is thrown ends as 2.
int main(int argc, char** argv) {
    // The count is tested first because argv[1] may only be compared when it exists. Calling with
    // no command prints the same text as --help but gives 2 instead of 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::cout << kUsage;
        return argc < 2 ? 2 : 0;
    }
    const std::string cmd = argv[1];
    try {
        // The names that swallow the next argument, for all commands together. Were "press" left
        // out, "--press r" would become a flag and a stray positional "r", and boot would run as
        // if no key had been pressed.
        const std::vector<std::string> valueOptions = {"profile", "dir",    "machine", "image", "seconds",
                                                       "choose",  "out",    "layouts", "first", "jobs",
                                                       "groups",  "payloads", "tool-ends", "newer", "key", "press"};
        const Args a = Parse(argc, argv, valueOptions);
        if (cmd == "new") return CmdNew(a);
        if (cmd == "start") return CmdStart(a);
        if (cmd == "version") return CmdVersion(a);
        if (cmd == "reg") return CmdReg(a);
        if (cmd == "map") return CmdMap(a);
        if (cmd == "stage") return CmdStage(a);
        if (cmd == "boot") {
            const auto choose = a.options.find("choose");
            // A missing --choose is passed as no value, which stays distinct from an empty title.
            // For --tool-ends and --press the empty string itself means that the option was not
            // given.
            return qwsim::Boot(Need(a, "machine"),
                               choose == a.options.end() ? std::nullopt : std::optional<std::string>(choose->second),
                               a.options.count("tool-ends") ? a.options.at("tool-ends") : "",
                               a.options.count("press") ? a.options.at("press") : "", Has(a, "json"), std::cout);
        }
        // Both data commands share this default, which selects all three groups.
        const std::string groups = a.options.count("groups") ? a.options.at("groups") : "w,s,d";
        if (cmd == "data-backup") return qwsim::DataBackup(Need(a, "machine"), groups, Has(a, "wizard"), std::cout);
        if (cmd == "data-restore") {
            const std::string newer = a.options.count("newer") ? a.options.at("newer") : "keep";
            // Thrown as invalid_argument, not UsageError, so the last handler reports it: the
            // command name and the message without the usage text, still with status 2.
            if (newer != "keep" && newer != "replace")
                throw std::invalid_argument("--newer is keep or replace, not " + newer);
            return qwsim::DataRestore(Need(a, "machine"), groups, newer == "replace", std::cout);
        }
        if (cmd == "data-status") return qwsim::DataStatus(Need(a, "machine"), std::cout);
        if (cmd == "show") return qwsim::Show(Need(a, "machine"), std::cout);
        if (cmd == "firmware") return qwsim::Firmware(Need(a, "machine"), Has(a, "json"), std::cout);
        if (cmd == "pending") return qwsim::Pending(Need(a, "machine"), std::cout);
        if (cmd == "cancel") return qwsim::Cancel(Need(a, "machine"), std::cout);
        if (cmd == "layout") {
            // Nine digits at most, so the largest number is 999999999 and stoull cannot overflow.
            // The digit test also keeps out "-1", which stoull would accept and wrap to a huge
            // number.
            if (a.positional.size() != 1 || a.positional[0].empty() || a.positional[0].size() > 9 ||
                a.positional[0].find_first_not_of("0123456789") != std::string::npos)
                throw UsageError("layout needs one number");
            std::cout << qw::soak::GenerateLayout(std::stoull(a.positional[0])).profileJson << "\n";
            return 0;
        }
        if (cmd == "soak") {
            // Reads a numeric option or falls back to the default when it is absent. The limits
            // are those of layout; zero passes. Nine digits also fit a 32-bit unsigned, so the
            // cast of jobs below loses nothing.
            const auto number = [&](const char* name, uint64_t fallback) -> uint64_t {
                const auto it = a.options.find(name);
                if (it == a.options.end()) return fallback;
                if (it->second.empty() || it->second.size() > 9 ||
                    it->second.find_first_not_of("0123456789") != std::string::npos)
                    throw UsageError(std::string("--") + name + " takes a whole number");
                return std::stoull(it->second);
            };
            const bool sample = std::find(a.flags.begin(), a.flags.end(), "sample") != a.flags.end();
            // The flag is passed inverted: without --sample the argument is true and every
            // scenario is played.
            return qwsim::SoakLayouts(number("first", 1), number("layouts", 1000), !sample,
                                      static_cast<unsigned>(number("jobs", 1)), std::cout);
        }
        if (cmd == "catalogue") {
            if (a.positional.size() != 1) throw UsageError("catalogue needs one FILE");
            const auto key = a.options.find("key");
            // No value means that no signature is asked for. An empty --key is still passed on as
            // a key.
            return qwsim::Catalogue(a.positional[0],
                                    key == a.options.end() ? std::nullopt : std::optional<std::string>(key->second),
                                    std::cout);
        }
        if (cmd == "snapshot") {
            if (a.positional.size() != 1) throw UsageError("snapshot needs one VOLUME");
            // Both the volume and --out are required; whether the target is a machine or a host
            // path is decided in Snapshot.
            return qwsim::Snapshot(Need(a, "machine"), a.positional[0], Need(a, "out"), std::cout);
        }
        throw UsageError("unknown command " + cmd);
    } catch (const UsageError& e) {
        // Errors go to standard error, so redirected command output, such as JSON, does not mix
        // with them.
        std::cerr << "qwsim: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const MachineError& e) {
        // Left without the usage text and the command name, unlike the handlers around it; the
        // message has to say by itself which machine or argument it is about.
        std::cerr << "qwsim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // Catches what the two handlers above did not, so it must stay last. The command name is
        // added because a library's message may not tell what was being done.
        std::cerr << "qwsim: " << cmd << " failed: " << e.what() << "\n";
        return 2;
    }
}
