// qwrunner: the boot-time runner of the RAM system. /init (busybox) mounts proc, sys and
// devtmpfs, loads the disk and file-system drivers and runs this program; /init stays
// process 1, so a crash here still ends in /init's restart. It reads the set from the kernel
// command line, carries out that set's contract (contract.h), and restarts the PC: sync,
// every volume unmounted, reboot(2). Console lines all start "qwrunner: "; they go to the
// console (the screen, the last console= of the command line) and to the first serial port.
#include <errno.h>
#include <fcntl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "boottime/boot_log.h"
#include "boottime/contract.h"
#include "linux_machine.h"
#include "linux_screen.h"
#include "linux_volume.h"

using namespace qw::boottime;

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int main() {
    // Opened once: the imaging tool inherits neither this descriptor nor a controlling tty.
    const int serial = open("/dev/ttyS0", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    BootLog log([serial](const std::string& line) {
        WriteAll(1, line);
        if (serial >= 0) WriteAll(serial, line);
    });
    mkdir(kWorkFolder, 01777);
    std::ifstream in("/proc/cmdline");
    std::ostringstream s;
    s << in.rdbuf();
    const BootRequest request = ParseKernelCommandLine(s.str());

    // The screen first: whoever sits in front of the PC sees at once that it is at work.
    LinuxScreen screen;
    std::string why;
    // The Linux layer's own note, on the serial line only: the contract's log (qwboot.log) is
    // the same on every machine that runs it.
    const std::string note = screen.Open(kScreenFolder, why)
                                 ? "qwrunner-screen: the framebuffer shows the program's screen\n"
                                 : "qwrunner-screen: none (" + why + "); the text console stays\n";
    if (serial >= 0) WriteAll(serial, note);

    std::vector<std::string> notes;
    WaitForDisks(notes);
    for (const auto& n : notes) log.Line(n);
    LinuxMachine machine(serial, &screen);
    RunBootSet(request, machine, log);
    // The console as the firmware and the next system expect it.
    screen.Close();

    ReapChildren();
    sync();
    if (geteuid() != 0) {
        log.Line("not run as root: no restart");
        return 0;
    }
    log.Line("reboot");
    reboot(RB_AUTOBOOT);
    // /init tries its own restart next.
    log.Line("reboot failed: " + std::string(strerror(errno)));
    return 1;
}
