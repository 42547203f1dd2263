// Test program for the UEFI boots, never in the product: put in the RAM disk in the runner's
// place, it works the runner's efivarfs layer against the firmware's real variables and
// prints "qwprobe: " lines (console and first serial port). It leaves QwProbeKept under its
// own vendor GUID for the test to find in the variable store afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "linux_efi_variables.h"

using namespace qw::boottime;

namespace {

constexpr const char* kGlobal = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
constexpr const char* kOwn = "51570000-0000-4000-8000-00000000beef";
int serial = -1;
int failures = 0;

void Say(const std::string& text) {
    const std::string line = "qwprobe: " + text + "\n";
    if (write(1, line.data(), line.size()) < 0) {
    }
    if (serial >= 0 && write(serial, line.data(), line.size()) < 0) {
    }
}

void Check(bool ok, const std::string& what, const std::string& why = "") {
    Say((ok ? "ok   " : "FAIL ") + what + (why.empty() ? "" : " (" + why + ")"));
    if (!ok) ++failures;
}

bool Has(const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

}  // namespace

int main() {
    serial = open("/dev/ttyS0", O_WRONLY | O_NOCTTY);
    std::string why;
    Check(LinuxHasEfiVariables(), "efivarfs mounted");
    const auto current = LinuxReadEfiVariable("BootCurrent", kGlobal, why);
    Check(current && current->bytes == std::string("\x01\x00", 2) && current->attributes == 6,
          "BootCurrent = 1, attributes 6", why);
    Check(!LinuxReadEfiVariable("BootNext", kGlobal, why) && why.empty(), "BootNext consumed by the firmware", why);
    const auto names = LinuxEfiVariableNames(kGlobal);
    Check(Has(names, "Boot0000") && Has(names, "Boot0001") && Has(names, "BootOrder") && !Has(names, "db"),
          "the global variables listed");

    // Our own vendor's variables are made immutable by efivarfs: replacing and deleting must clear that.
    const EfiVariable first{7, "first"}, second{7, "second, longer"};
    Check(LinuxWriteEfiVariable("QwProbe", kOwn, first, why), "a new variable written", why);
    auto back = LinuxReadEfiVariable("QwProbe", kOwn, why);
    Check(back && back->bytes == first.bytes && back->attributes == 7, "read back", why);
    Check(LinuxWriteEfiVariable("QwProbe", kOwn, second, why), "replaced", why);
    back = LinuxReadEfiVariable("QwProbe", kOwn, why);
    Check(back && back->bytes == second.bytes, "the replacement read back", why);
    Check(LinuxWriteEfiVariable("QwProbe", kOwn, {7, ""}, why), "deleted", why);
    Check(!LinuxReadEfiVariable("QwProbe", kOwn, why) && why.empty(), "gone", why);
    Check(LinuxWriteEfiVariable("QwProbe", kOwn, {7, ""}, why), "deleting an absent one is done", why);

    // BootNext set and taken back, as the one-shot contract does.
    Check(LinuxWriteEfiVariable("BootNext", kGlobal, {7, std::string("\x01\x00", 2)}, why), "BootNext = 1", why);
    back = LinuxReadEfiVariable("BootNext", kGlobal, why);
    Check(back && back->bytes == std::string("\x01\x00", 2), "BootNext read back", why);
    Check(LinuxWriteEfiVariable("BootNext", kGlobal, {7, ""}, why), "BootNext deleted", why);

    Check(LinuxWriteEfiVariable("QwProbeKept", kOwn, {7, std::string("kept\x00\x01", 6)}, why), "QwProbeKept written",
          why);
    Say(failures ? "failed" : "all ok");
    return failures ? 1 : 0;
}
