/* Test stand-in for /sbin/qwghost in the boot tests' RAM disk, never in the product's:
 * prints its arguments and QW_JOB_LINE, one line each, to its output (the console) and to
 * the first serial port, so the test can compare them with the job's first line. It
 * touches no disk. How it ends comes from qemu's firmware configuration file
 * "opt/qwghost-test" (qemu -fw_cfg name=opt/qwghost-test,string=ACTION), read through the
 * fw_cfg I/O ports: "exit:N" ends with status N, "hang" prints "hanging" and waits forever
 * (the test then ends qemu: a power cut while the tool runs); without the file it ends with
 * status 0. Built by the test run: gcc -m32 -static. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <unistd.h>

static int serial = -1;

static void say(const char *what, const char *text) {
    char line[8192];
    int n = snprintf(line, sizeof line, "qwghost-test: %s<%s>\n", what, text ? text : "(unset)");
    if (n < 0) return;
    if ((size_t)n >= sizeof line) n = sizeof line - 1;
    if (write(1, line, (size_t)n) < 0) { /* the serial copy still goes out */ }
    if (serial >= 0 && write(serial, line, (size_t)n) < 0) { /* nothing more to try */ }
}

enum { FW_CFG_SELECT = 0x510, FW_CFG_DATA = 0x511, FW_CFG_SIGNATURE = 0x00, FW_CFG_FILE_DIR = 0x19 };

static void fw_read(unsigned char *out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = inb(FW_CFG_DATA);
}

static unsigned long be(const unsigned char *b, int n) {
    unsigned long v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}

/* The named fw_cfg file's text into `out`; 0 when there is none (or no fw_cfg at all). */
static int fw_cfg_file(const char *name, char *out, size_t cap) {
    unsigned char b[64];
    if (ioperm(FW_CFG_SELECT, 2, 1) != 0) return 0;
    outw(FW_CFG_SIGNATURE, FW_CFG_SELECT);
    fw_read(b, 4);
    if (memcmp(b, "QEMU", 4) != 0) return 0;
    outw(FW_CFG_FILE_DIR, FW_CFG_SELECT);
    fw_read(b, 4);
    for (unsigned long count = be(b, 4); count > 0; --count) {
        fw_read(b, 64); /* size (4, big-endian), select (2), reserved (2), name (56) */
        if (strncmp((const char *)b + 8, name, 56) != 0) continue;
        unsigned long size = be(b, 4);
        if (size >= cap) size = cap - 1;
        outw((unsigned short)be(b + 4, 2), FW_CFG_SELECT);
        fw_read((unsigned char *)out, size);
        out[size] = 0;
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    char what[32], action[64];
    serial = open("/dev/ttyS0", O_WRONLY | O_NOCTTY);
    snprintf(what, sizeof what, "argc=%d", argc - 1);
    say(what, "");
    for (int i = 1; i < argc; ++i) {
        snprintf(what, sizeof what, "arg %d=", i);
        say(what, argv[i]);
    }
    say("QW_JOB_LINE=", getenv("QW_JOB_LINE"));
    if (!fw_cfg_file("opt/qwghost-test", action, sizeof action)) {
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
