// The USB serial devices that Chromium's own Web Serial backend sees in the
// real-serial lane: pseudo-terminals announced as USB devices by
// devices.py, which runs as root inside the private mount and network
// namespaces that scripts/test-web enters. Commands go one a line; each
// answer comes back in order.
import { spawn, spawnSync } from "node:child_process";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ANSWER_MS = 10000;

// What the browser runs with: libudev takes a device tree that is not sysfs
// only with SYSTEMD_DEVICE_VERIFY_SYSFS=0, and keep_output.c (built here into
// outDir) makes a pty keep, at the port's close, what was written to it.
export function browserEnv(outDir) {
  const library = path.join(outDir, "keep_output.so");
  const built = spawnSync("cc", ["-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-Werror", "-o", library, path.join(here, "keep_output.c"), "-ldl"], { encoding: "utf8" });
  if (built.status !== 0) throw new Error(`keep_output.c: ${built.stderr || built.error}`);
  return { SYSTEMD_DEVICE_VERIFY_SYSFS: "0", LD_PRELOAD: library };
}

export class UsbBus {
  constructor() {
    this.child = spawn("/usr/bin/python3", [path.join(here, "devices.py")], { stdio: ["pipe", "pipe", "inherit"] });
    this.waiting = [];
    this.nextName = 1;
    readline.createInterface({ input: this.child.stdout }).on("line", (line) => {
      const next = this.waiting.shift();
      if (next) next(line);
    });
    this.child.on("exit", (code) => {
      for (const next of this.waiting.splice(0)) next(`error the device helper ended with status ${code}`);
    });
  }

  static async start() {
    const bus = new UsbBus();
    await bus.ask("setup");
    return bus;
  }

  async ask(command) {
    const answer = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the device helper gave no answer to ${command} within ${ANSWER_MS} ms`)), ANSWER_MS);
      this.waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
      this.child.stdin.write(command + "\n");
    });
    if (!answer.startsWith("ok")) throw new Error(`${command.split(" ")[0]}: ${answer}`);
    return answer.slice(3);
  }

  // The page's origin may use every device of these USB vendors without
  // the chooser (an enterprise policy, as a managed machine has).
  policy(origin, vendorIds) {
    const devices = vendorIds.map((vendor_id) => ({ vendor_id }));
    return this.ask(`policy ${JSON.stringify({ SerialAllowUsbDevicesForUrls: [{ devices, urls: [origin] }] })}`);
  }

  // A device on devnode (a pty path); serial null: none. Its name, to unplug it by.
  async plug(devnode, usbVendorId, usbProductId, serial) {
    const name = String(this.nextName++);
    const hex = (id) => id.toString(16).padStart(4, "0");
    await this.ask(`plug ${name} ${devnode} ${hex(usbVendorId)} ${hex(usbProductId)} ${serial || "-"}`);
    return name;
  }

  unplug(name) {
    return this.ask(`unplug ${name}`);
  }

  // A pseudo-terminal with nothing behind it: a device that never answers.
  pty() {
    return this.ask("pty");
  }

  stop() {
    this.child.stdin.end();
  }
}
