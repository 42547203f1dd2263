#!/bin/sh
# First program of the RAM disk: prepares a minimal system and hands over to the runner,
# which takes the job (qw.* values on the kernel command line). Whatever happens, the PC
# restarts at the end: nobody is expected to sit in front of it.
export PATH=/sbin:/bin:/usr/sbin:/usr/bin
/bin/busybox mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
/bin/busybox --install -s
# /dev/console is the last console= of the command line (the screen); the first serial port
# gets the same lines, for whoever watches a serial console.
log() { echo "$*"; echo "$*" >/dev/ttyS0 2>/dev/null; }
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
log "qw init: kernel $(uname -r), loading disk drivers"
modprobe -a -q $(cat /etc/qw-modules) 2>/dev/null
log "qw init: command line: $(cat /proc/cmdline)"
# A UEFI start: the firmware's variables (boot entries, BootNext) for the runner.
if [ -d /sys/firmware/efi ]; then
    modprobe -q efivarfs 2>/dev/null
    if mount -t efivarfs efivarfs /sys/firmware/efi/efivars; then
        log "qw init: UEFI, efivarfs mounted on /sys/firmware/efi/efivars"
    else
        log "qw init: UEFI, but efivarfs could not be mounted"
    fi
    # Under Secure Boot the kernel locks itself down ([integrity]): the log says which start this was.
    mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
    log "qw init: UEFI, lockdown: $(cat /sys/kernel/security/lockdown 2>/dev/null || echo unknown)"
fi

# Disks appear asynchronously after their driver loads: wait until some disk is there and
# the list has not changed for a second, at most 15 seconds.
last= same=0 i=0
while [ $i -lt 30 ]; do
    now=$(ls /sys/block 2>/dev/null | grep -E '^(sd|nvme|hd)' | tr '\n' ' ')
    if [ -n "$now" ] && [ "$now" = "$last" ]; then
        same=$((same + 1)); [ $same -ge 2 ] && break
    else
        same=0
    fi
    last=$now; i=$((i + 1)); sleep 0.5
done
log "qw init: disks: ${last:-none}"

if [ -x /sbin/qwrunner ]; then
    /sbin/qwrunner
    log "qw init: runner ended with status $?"
else
    log "qw init: /sbin/qwrunner is missing"
fi
log "qw init: restarting"
sync
reboot -f
