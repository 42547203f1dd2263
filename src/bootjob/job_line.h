#pragma once
// The job file's first line as the imaging tool reads it: a partition clone command.
// Shared by the simulated PC and the boot-time runner, so both read a job the same way.
// Portable: no OS headers. Lines are bytes (code page 936 or UTF-8): every character the
// parser looks at is ASCII and never a trail byte of a CP936 pair, except '\', which it
// only looks for before the path.
#include <optional>
#include <string>
#include <vector>

#include "bootjob/disk_identity.h"

namespace qw::bootjob {

// "d:p", "d:p\path" or "d:p\path:n" of a clone command.
struct GhostRef {
    int disk = 0;
    int partition = 0;
    std::string path;        // inside the partition, empty for a partition itself
    int imagePartition = 0;  // the ":n" behind an image file's name; 0 when absent
};

struct GhostCommand {
    std::string mode;  // "pload" (image partition onto a partition) or "pdump" (partition into an image)
    GhostRef src;
    GhostRef dst;
    bool sure = false;      // no confirmation asked
    bool reboot = false;    // -rb: restarts when done
    bool noUsb = false;     // -nousb: USB disks are neither seen nor numbered
    std::string errorFile;  // -afile
    // Our own switches: what src and dst must be (-qwsrc=, -qwdst=: disk identity and the
    // partition's offset) and, for a load, the image file's digest (-qwimage=sha256:...).
    std::optional<PartitionIdentity> srcId, dstId;
    std::string imageSha256;  // 64 hex digits; empty when the line gives none
    // -qwinplace: a load whose image file lies on the partition it is applied to. The tool
    // then removes the partition's files but \QWGhost (and the boot files until the apply is
    // done) instead of formatting, and applies the image beside what it kept.
    bool inPlace = false;
    // -qwbyid: the numbers are the Windows side's guess at an order the firmware does not give
    // (UEFI), so the identities alone name the partitions (bootjob/disk_identity.h).
    bool byIdentity = false;
};

// Parses a job file's first line; nullopt with the reason when it is no clone command of
// the imaging tool. A reason starting "Bad command or file name" means the line does not
// even name the tool.
std::optional<GhostCommand> ParseGhostCommand(const std::string& line, std::string* error = nullptr);

// The job file's lines as the RAM disk reads them: split at LF, a CR before it dropped; a
// last line without its CR LF still counts, an empty end does not.
std::vector<std::string> JobLines(const std::string& bytes);

// The command tail of a line: what follows the program name and the blanks after it.
std::string CommandTail(const std::string& line);

// A command tail split into arguments the way a DOS program's C start-up code splits the
// tail it finds in its PSP (the Microsoft C convention, which Watcom's start-up follows):
//  - arguments are separated by runs of blanks and tabs outside double quotes;
//  - a double quote opens or closes a quoted stretch and is itself removed, so
//    src="1:3\a b.gho:1",dst=1:2 becomes one argument src=1:3\a b.gho:1,dst=1:2;
//  - backslashes are literal, except right before a double quote: 2n backslashes and a
//    quote give n backslashes and toggle quoting, 2n+1 give n backslashes and a literal quote;
//  - an empty quoted stretch ("") on its own is an empty argument.
// Bytes above 127 pass unchanged.
std::vector<std::string> SplitDosArguments(const std::string& tail);

}  // namespace qw::bootjob
