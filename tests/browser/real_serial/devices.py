#!/usr/bin/python3
"""USB serial devices for Chromium's own Web Serial backend, made of
pseudo-terminals, inside the namespaces that scripts/test-web enters
(unshare --mount --net --propagation private). Nothing here touches the
machine outside them: every change is a mount in the private mount
namespace, and the hot-plug messages go out on the private network
namespace's netlink, which no udev listener of the machine receives.

Chromium's enumerator keeps a tty when its MAJOR/MINOR fall in a "serial"
line of /proc/tty/drivers (ptys are "pty:slave": a copy with one more line
is bound over it), when libudev takes its sysfs path (a tmpfs tree under
/sys/devices/virtual/tty and /sys/class/tty; the browser runs with
SYSTEMD_DEVICE_VERIFY_SYSFS=0, so that libudev takes a tree that is not
sysfs) and reads its USB identity from the udev database (/run/udev/data).
Its udev monitor takes add and remove messages in the libudev format on
NETLINK_KOBJECT_UEVENT group 2, from root.

Commands on stdin, one a line; each is answered by one line, "ok ..." or
"error ...":
  setup                       the mounts; answers "ok"
  policy JSON                 the browser's managed policy file
  plug NAME DEVNODE VID PID SERIAL|-   a USB serial device on DEVNODE
  unplug NAME                 its remove message, its entries gone
  pty                         a pseudo-terminal with nothing behind it; "ok /dev/pts/N"
"""
import json
import os
import socket
import struct
import subprocess
import sys
import time

NETLINK_KOBJECT_UEVENT = 15
UDEV_GROUP = 2
PTS_MAJOR = 136
DRIVER_LINE = "pg_usb_serial        /dev/pts      136 0-1048575 serial\n"
STAGE = "/tmp/.pg-real-serial"  # in the private mount namespace only


def run(*argv):
    subprocess.run(argv, check=True)


def in_private_namespaces():
    """Whether an ancestor (the shell that ran unshare) is outside both of
    this process's mount and network namespaces."""
    own = os.readlink("/proc/self/ns/mnt"), os.readlink("/proc/self/ns/net")
    pid = os.getppid()
    while pid > 1:
        try:
            theirs = os.readlink(f"/proc/{pid}/ns/mnt"), os.readlink(f"/proc/{pid}/ns/net")
            pid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
        except OSError:
            return False
        if theirs[0] != own[0] and theirs[1] != own[1]:
            return True
    return False


def tmpfs(where):
    os.makedirs(where, exist_ok=True)
    run("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", where)


def setup():
    if not in_private_namespaces():
        raise RuntimeError("not in private mount and network namespaces: refusing to change mounts")
    run("mount", "--make-rprivate", "/")
    run("ip", "link", "set", "lo", "up")
    tmpfs(STAGE)
    # /proc/tty/drivers with the pts major as a serial driver.
    drivers = os.path.join(STAGE, "drivers")
    with open("/proc/tty/drivers") as original, open(drivers, "w") as copy:
        copy.write(original.read() + DRIVER_LINE)
    run("mount", "--bind", drivers, "/proc/tty/drivers")
    # The machine's ttys are hidden from the browser: only ours are listed.
    tmpfs("/sys/class/tty")
    tmpfs("/sys/devices/virtual/tty")
    # /sys/dev/char: the machine's links, and ours beside them.
    chars = os.path.join(STAGE, "char")
    os.makedirs(chars)
    for name in os.listdir("/sys/dev/char"):
        os.symlink(os.readlink(os.path.join("/sys/dev/char", name)), os.path.join(chars, name))
    tmpfs("/sys/dev/char")
    for name in os.listdir(chars):
        os.symlink(os.readlink(os.path.join(chars, name)), os.path.join("/sys/dev/char", name))
    # /run: the machine's entries bound into a tmpfs, and udev's beside them
    # (/run/udev/control tells libudev that a udev daemon serves events).
    keep = os.path.join(STAGE, "run")
    os.makedirs(keep)
    run("mount", "--bind", "/run", keep)
    tmpfs("/run")
    for name in os.listdir(keep):
        source, target = os.path.join(keep, name), os.path.join("/run", name)
        if os.path.lexists(target):
            continue  # made by mount(8) itself meanwhile (/run/mount)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
            continue
        if os.path.isdir(source):
            os.mkdir(target)
        else:
            open(target, "w").close()
        run("mount", "--bind", source, target)
    os.makedirs("/run/udev/data")
    open("/run/udev/control", "w").close()
    # /etc/chromium: a copy, with the managed policy folder.
    etc = os.path.join(STAGE, "etc-chromium")
    run("cp", "-a", "/etc/chromium", etc)
    tmpfs("/etc/chromium")
    run("cp", "-a", etc + "/.", "/etc/chromium")
    os.makedirs("/etc/chromium/policies/managed")


def murmur2(data, seed=0):
    m = 0x5BD1E995
    h = (seed ^ len(data)) & 0xFFFFFFFF
    full = len(data) // 4 * 4
    for i in range(0, full, 4):
        k = struct.unpack_from("<I", data, i)[0]
        k = (k * m) & 0xFFFFFFFF
        k ^= k >> 24
        k = (k * m) & 0xFFFFFFFF
        h = (h * m) & 0xFFFFFFFF
        h ^= k
    rest = data[full:]
    if len(rest) == 3:
        h ^= rest[2] << 16
    if len(rest) >= 2:
        h ^= rest[1] << 8
    if len(rest) >= 1:
        h ^= rest[0]
        h = (h * m) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * m) & 0xFFFFFFFF
    h ^= h >> 15
    return h


class Devices:
    def __init__(self):
        self.devices = {}  # name -> properties
        self.seqnum = 1000
        self.ptys = []
        self.sock = None

    def send(self, properties):
        """One message in libudev's format to udev's netlink group."""
        if self.sock is None:
            self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_KOBJECT_UEVENT)
            self.sock.bind((0, 0))
        self.seqnum += 1
        body = b"".join(f"{k}={v}".encode() + b"\0" for k, v in [*properties.items(), ("SEQNUM", self.seqnum)])
        header_size = 40
        header = struct.pack("<8s", b"libudev") + struct.pack(">I", 0xFEEDCAFE)
        header += struct.pack("<III", header_size, header_size, len(body))
        header += struct.pack(">II", murmur2(properties["SUBSYSTEM"].encode()), 0)
        header += struct.pack("<II", 0, 0)
        self.sock.sendto(header + body, (0, UDEV_GROUP))

    def plug(self, name, devnode, vid, pid, serial):
        minor = int(devnode.rsplit("/", 1)[1]) if devnode.startswith("/dev/pts/") else 1048575
        kernel = f"ttyPG{name}"
        devpath = f"/devices/virtual/tty/{kernel}"
        base = "/sys" + devpath
        os.makedirs(base)
        devname = devnode[len("/dev/"):]
        uevent = {"MAJOR": PTS_MAJOR, "MINOR": minor, "DEVNAME": devname}
        with open(os.path.join(base, "uevent"), "w") as f:
            f.write("".join(f"{k}={v}\n" for k, v in uevent.items()))
        with open(os.path.join(base, "dev"), "w") as f:
            f.write(f"{PTS_MAJOR}:{minor}\n")
        os.symlink("../../../../class/tty", os.path.join(base, "subsystem"))
        os.symlink(f"../../devices/virtual/tty/{kernel}", f"/sys/class/tty/{kernel}")
        char = f"/sys/dev/char/{PTS_MAJOR}:{minor}"
        if os.path.lexists(char):
            os.unlink(char)
        os.symlink(f"../../devices/virtual/tty/{kernel}", char)
        usb = {"ID_BUS": "usb", "ID_VENDOR_ID": vid.lower(), "ID_MODEL_ID": pid.lower(),
               "ID_MODEL_ENC": "Programmer\\x20test\\x20device", "ID_MODEL": "Programmer_test_device"}
        if serial != "-":
            usb["ID_SERIAL_SHORT"] = serial
            usb["ID_SERIAL"] = f"Programmer_test_device_{serial}"
        usec = int(time.monotonic() * 1e6)
        with open(f"/run/udev/data/c{PTS_MAJOR}:{minor}", "w") as f:
            f.write(f"I:{usec}\n" + "".join(f"E:{k}={v}\n" for k, v in usb.items()) + "V:1\n")
        properties = {"ACTION": "add", "DEVPATH": devpath, "SUBSYSTEM": "tty", **uevent, "DEVNAME": devnode,
                      "USEC_INITIALIZED": usec, **usb}
        self.devices[name] = {"base": base, "kernel": kernel, "minor": minor, "char": char, "properties": properties}
        self.send(properties)

    def unplug(self, name):
        device = self.devices.pop(name)
        properties = dict(device["properties"], ACTION="remove")
        for path in (f"/sys/class/tty/{device['kernel']}", device["char"], f"/run/udev/data/c{PTS_MAJOR}:{device['minor']}"):
            if os.path.lexists(path):
                os.unlink(path)
        run("rm", "-rf", device["base"])
        self.send(properties)

    def pty(self):
        master, slave = os.openpty()
        self.ptys.append((master, slave))
        return os.ttyname(slave)


def main():
    devices = Devices()
    for line in sys.stdin:
        words = line.split(" ", 1)
        command, rest = words[0].strip(), (words[1].strip() if len(words) > 1 else "")
        try:
            if command == "setup":
                setup()
                answer = "ok"
            elif command == "policy":
                with open("/etc/chromium/policies/managed/programmer-tests.json", "w") as f:
                    json.dump(json.loads(rest), f)
                answer = "ok"
            elif command == "plug":
                devices.plug(*rest.split())
                answer = "ok"
            elif command == "unplug":
                devices.unplug(rest)
                answer = "ok"
            elif command == "pty":
                answer = "ok " + devices.pty()
            else:
                answer = f"error unknown command {command}"
        except Exception as error:  # the harness reports it
            answer = f"error {type(error).__name__}: {error}"
        print(answer, flush=True)


if __name__ == "__main__":
    main()
