/* Test stand-in for /sbin/qwghost in the boot tests' RAM disk, never in the product's:
 * prints its arguments and QW_JOB_LINE, one line each, to its output, which the runner copies
 * to the screen and the first serial port, so the test can compare them with the job's first
 * line. It
 * touches no disk. How it ends comes from the PC's SMBIOS serial number (qemu -smbios
 * type=1,serial=qwghost-test:ACTION): "exit:N" ends with status N, "hang" prints "hanging"
 * and waits forever (the test then ends qemu: a power cut while the tool runs); without
 * such a serial it ends with status 0. Built by the test run: gcc -m32 -static. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void say(const char *what, const char *text) {
    char line[8192];
    int n = snprintf(line, sizeof line, "qwghost-test: %s<%s>\n", what, text ? text : "(unset)");
    if (n < 0) return;
    if ((size_t)n >= sizeof line) n = sizeof line - 1;
    if (write(1, line, (size_t)n) < 0) { /* nothing more to try */ }
}

/* The test's action: the SMBIOS system serial number (qemu -smbios type=1,serial=...), which
 * the kernel shows in sysfs, when it starts with "qwghost-test:"; 0 when there is none. */
static int test_action(char *out, size_t cap) {
    static const char prefix[] = "qwghost-test:";
    char text[128];
    int fd = open("/sys/class/dmi/id/product_serial", O_RDONLY);
    if (fd < 0) return 0;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    text[strcspn(text, "\r\n")] = 0;
    if (strncmp(text, prefix, sizeof prefix - 1) != 0) return 0;
    snprintf(out, cap, "%s", text + sizeof prefix - 1);
    return 1;
}

int main(int argc, char **argv) {
    char what[32], action[128];
    snprintf(what, sizeof what, "argc=%d", argc - 1);
    say(what, "");
    for (int i = 1; i < argc; ++i) {
        snprintf(what, sizeof what, "arg %d=", i);
        say(what, argv[i]);
    }
    say("QW_JOB_LINE=", getenv("QW_JOB_LINE"));
    if (!test_action(action, sizeof action)) {
        say("end", "");
        return 0;
    }
    say("action=", action);
    if (strcmp(action, "hang") == 0) {
        say("hanging", "");
        for (;;) pause();
    }
    say("end", "");
    return strncmp(action, "exit:", 5) == 0 ? atoi(action + 5) : 2;
}
