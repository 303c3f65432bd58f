// What the browser cases share: the checks, the simulated amplifier on a
// pseudo-terminal, packages, the native tool to compare with, and the page in
// a browser context on one of two serial backends (env.backend):
//   fake  the test-only navigator.serial (fake_serial.js), bridged to the
//         simulator's pty by the harness
//   real  Chromium's own navigator.serial, which opens the simulator's pty as
//         a USB serial device (real_serial/): the restart into the bootloader
//         is a real unplug and replug; only the chooser is replaced
//         (real_serial/page.js). A case whose fault only the fake can make
//         throws NotReal, with the reason.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import tty from "node:tty";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

// Set by run.mjs: the site, the native binaries, the output folder, the
// serial backend of the cases now running, and for "real" the USB devices
// (real_serial/usb_bus.mjs).
export const env = { site: "", bin: "", out: "", backend: "fake", usb: null };

// A case, or a fault of one, that the real backend cannot give.
export class NotReal extends Error {}

export const VENDOR_ID = 0x04d8;
export const PRODUCT_ID = 0xecff;
export const DEVICE = { id: "amp", usbVendorId: VENDOR_ID, usbProductId: PRODUCT_ID };
// The USB vendors of every device the cases plug in: the real backend's grant.
export const VENDORS = [VENDOR_ID, 0x1a86];
// The amplifier's USB serial number on the real backend, and another one.
const SERIAL_NUMBER = "PG000001";
const OTHER_SERIAL_NUMBER = "PG000002";

// ---------------------------------------------------------------- checks

export function fail(message) {
  throw new Error(message);
}

export function expectEqual(actual, expected, what) {
  if (actual !== expected) fail(`${what}:\n--- expected\n${expected}\n--- actual\n${actual}`);
}

export function expectTrue(condition, what) {
  if (!condition) fail(what);
}

// ---------------------------------------------------------------- cases

export const cases = [];
export const test = (name, body) => cases.push({ name, body });
// A case of Chromium's own serial backend alone (cases_real.mjs).
export const testReal = (name, body) => cases.push({ name, body, backends: ["real"] });

// ---------------------------------------------------------------- the simulated amplifier

// The simulated amplifier on a pseudo-terminal; its transcript on stop.
// onLine gets each later line it prints ("replug: <path>", "unplugged").
export async function startSim(options, label, onLine = () => {}) {
  const transcript = path.join(env.out, `${label}.transcript.txt`);
  fs.rmSync(transcript, { force: true });
  const child = spawn(path.join(env.bin, "programmer-sim"), ["serve", ...options, "--transcript", transcript], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const pty = await new Promise((resolve, reject) => {
    let text = "";
    let first = true;
    const timer = setTimeout(() => reject(new Error("the simulator printed no pty line within 10 s")), 10000);
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const lines = text.split("\n");
      text = lines.pop();
      for (const line of lines) {
        const match = /^pty: (\S+)$/.exec(line);
        if (first && match) {
          first = false;
          clearTimeout(timer);
          resolve(match[1]);
        } else if (!first) {
          onLine(line);
        }
      }
    });
    child.on("exit", (code) => reject(new Error(`the simulator ended with status ${code}`)));
  });
  return {
    pty,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.on("exit", resolve));
        child.kill("SIGTERM");
        await ended;
      }
      return fs.existsSync(transcript) ? fs.readFileSync(transcript, "utf8") : "";
    },
  };
}

export function sim(args) {
  const run = spawnSync(path.join(env.bin, "programmer-sim"), args, { encoding: "utf8" });
  if (run.status !== 0) fail(`programmer-sim ${args[0]} failed: ${run.stderr}`);
  return run.stdout;
}

// A package of imageBytes pseudo-random bytes from seed, in dir (the output folder).
export function makePackage(name, product, imageBytes, seed, { version = "1.4.0", dir = env.out } = {}) {
  const image = Buffer.alloc(imageBytes);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < image.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    image[i] = x & 0xff;
  }
  const imageFile = path.join(env.out, `${name}.bin`);
  fs.writeFileSync(imageFile, image);
  const file = path.join(dir, name);
  sim(["make-package", "--out", file, "--image", imageFile, "--product", product, "--version", version]);
  return file;
}

// ---------------------------------------------------------------- the native tool

// The native tool on the same simulator: its console text and the transcript.
// It runs beside the page's run: a case starts it first and awaits it after.
export async function runNative(simOptions, packageFile, flags, label) {
  const sim = await startSim(simOptions, `${label}.native`);
  const started = Date.now();
  const child = spawn(path.join(env.bin, "programmer-demo"), [sim.pty, ...flags, packageFile], { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const limit = setTimeout(() => child.kill("SIGKILL"), 120000);
  const status = await new Promise((resolve) => child.on("close", (code) => resolve(code)));
  clearTimeout(limit);
  const seconds = (Date.now() - started) / 1000;
  const transcript = await sim.stop();
  console.log(`      native ${label}: ${seconds.toFixed(1)} s`);
  return { console: stdout, stderr, status, transcript, seconds };
}

// The port's name differs by platform (a pty path, a Web Serial port): the rest must match.
function sameExceptPortName(text) {
  return text.replace(/^( {3}- Connected to: ).*$/m, "$1<port>");
}

// The page's run against the native tool's on the same case: the exit status
// (as a POSIX parent sees it), the console lines and every command the
// simulated amplifier received.
export function expectSameAsNative(web, native, label) {
  expectEqual(web.status & 0xff, native.status, `${label}: status, page against native`);
  expectEqual(sameExceptPortName(web.console), sameExceptPortName(native.console), `${label}: console lines, page against native`);
  expectEqual(web.transcript, native.transcript, `${label}: transcript (every command), page against native`);
}

// ---------------------------------------------------------------- the page

export async function openPage(browser, baseUrl, config, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 }, ...contextOptions });
  const page = await context.newPage();
  const outside = [];
  const origin = new URL(baseUrl).origin;
  page.on("request", (request) => {
    if (new URL(request.url()).origin !== origin) outside.push(request.url());
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    // A site without a catalogue is a site without firmware to offer: its 404 is no fault.
    const missingCatalogue = /\/firmware\/catalogue\.json$/.test(message.location().url || "") && /404/.test(message.text());
    if (message.type() === "error" && !missingCatalogue) errors.push(message.text());
  });
  await context.addInitScript((cfg) => {
    window.__fakeSerialConfig = cfg;
  }, config);
  const serial = env.backend === "real" ? path.join(here, "real_serial", "page.js") : path.join(here, "fake_serial.js");
  await context.addInitScript({ path: path.join(here, "serial_log.js") });
  await context.addInitScript({ path: serial });
  return { context, page, outside, errors };
}

// What only the fake port can do, by the case's configuration: the reason,
// or null.
function onlyFake(config) {
  if (config.rejectWrite) return "a write refused while the device stays: a pty takes every write, and Chromium fails a write only for a lost device";
  if (config.lineErrors) return "line errors: a pty has no break, framing, parity or overrun conditions, and its line discipline escapes the marks that would stand for them";
  if (config.reenumerate === "ungranted") return "a returned device that is not granted: the grant is the policy's, for every device of the amplifier's USB ids, and the chooser cannot be driven headless";
  return null;
}

// For a case that drives the fake port itself (bridge()) on a page of its
// own: on the real backend it is not real, for the reason its config gives.
export function fakePortOnly(config) {
  const why = env.backend === "real" && onlyFake(config);
  if (why) throw new NotReal(why);
}

// Plugs the case's devices in on the real backend: the amplifier on the
// simulator's pty (on a missing device node for failOpen), the others on
// ptys with nothing behind them, granted ones now and "reenumerate" ones at
// the amplifier's first restart, as on the fake port (a run restarts the
// amplifier twice: into its bootloader and out of it at the finish). The
// simulator's "replug:" and "unplugged" lines become remove and add
// messages; config.serialAfterRestart ("same", the default, "other" or
// "none") is the USB serial number of the returned amplifier. Returns
// { onLine, log, unplugAll }; unplugAll ends once the page's Chromium lists
// none of the case's devices, so that the next case starts without them.
async function plugDevices(page, config) {
  const usb = env.usb;
  const log = []; // entries for the page's record, as the fake makes them
  const plugged = new Map(); // device id -> bus name
  const amp = config.devices.find((device) => device.id === DEVICE.id) || DEVICE;
  const serialAfter = { same: SERIAL_NUMBER, other: OTHER_SERIAL_NUMBER, none: null }[config.serialAfterRestart || "same"];
  const plug = async (device, devnode, serial) => plugged.set(device.id, await usb.plug(devnode, device.usbVendorId, device.usbProductId, serial));
  const unplug = async (id) => {
    const name = plugged.get(id);
    plugged.delete(id);
    if (name) await usb.unplug(name);
  };
  const note = (entry) => {
    log.push(entry);
    return page.evaluate((e) => window.__serialLog && window.__serialLog.push(e), entry).catch(() => {});
  };
  for (const other of config.devices) {
    if (other.id !== DEVICE.id && other.granted && !other.appears) await plug(other, await usb.pty(), null);
  }
  let appeared = false;
  // Each line's messages in the order the simulator printed them.
  let chain = Promise.resolve();
  const onLine = (line) => {
    chain = chain.then(async () => {
      const replug = /^replug: (\S+)$/.exec(line);
      if (replug) {
        await unplug(DEVICE.id);
        await note({ op: "unplug", device: DEVICE.id });
        // The restarted device enumerates a moment later, after the devices
        // that appear meanwhile.
        await new Promise((resolve) => setTimeout(resolve, 100));
        if (!appeared) {
          appeared = true;
          for (const other of config.devices.filter((device) => device.appears === "reenumerate")) {
            await plug(other, await usb.pty(), null);
            await note({ op: "appear", device: other.id });
          }
        }
        await plug(amp, replug[1], serialAfter);
        await note({ op: "reenumerate", device: DEVICE.id, granted: true, serial: serialAfter });
      } else if (line === "unplugged") {
        await unplug(DEVICE.id);
        await note({ op: "unplug", device: DEVICE.id });
      }
    });
  };
  return {
    onLine,
    // The amplifier's remove message while its pty stays open.
    removeAmplifier: async () => {
      await unplug(DEVICE.id);
      await note({ op: "unplug", device: DEVICE.id });
    },
    plugAmplifier: (pty) => plug(amp, (config.failOpen || []).includes(DEVICE.id) ? "/dev/pts/999999" : pty, SERIAL_NUMBER),
    async unplugAll() {
      await chain;
      for (const id of [...plugged.keys()]) await unplug(id);
      const left = await page.evaluate(portsGone, REMOVAL_MS);
      if (left.length) throw new Error(`Chromium still lists removed devices ${REMOVAL_MS} ms after their remove messages: ${left.join(", ")}`);
    },
  };
}

// Chromium takes a remove message in a few milliseconds; this bound is
// reached only by a device that the harness never removed.
const REMOVAL_MS = 10000;

// In the page: waits until getPorts() is empty, woken by each disconnect
// event, at most limitMs; the ids of the ports still listed. A page without
// Web Serial (the case without it, plain HTTP) cannot tell: none.
async function portsGone(limitMs) {
  const serial = navigator.serial;
  if (!serial) return [];
  let wake = () => {};
  const woken = () => wake();
  serial.addEventListener("disconnect", woken);
  const until = Date.now() + limitMs;
  try {
    for (;;) {
      const next = new Promise((resolve) => (wake = resolve)); // armed before the list is read
      const ports = await serial.getPorts();
      const left = Math.max(0, until - Date.now());
      if (ports.length === 0 || left === 0) return ports.map((port) => JSON.stringify(port.getInfo()));
      let timer;
      await Promise.race([next, new Promise((resolve) => (timer = setTimeout(resolve, left)))]);
      clearTimeout(timer);
    }
  } finally {
    serial.removeEventListener("disconnect", woken);
  }
}

// Relays the amplifier's bytes between the page's fake port and the pty;
// the other fake devices have nothing behind them. Straight over the
// DevTools protocol (a binding one way, an evaluation the other), in order,
// which costs a fraction of page.evaluate's round trip per reply.
export async function bridge(page, pty) {
  const fd = fs.openSync(pty, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
  const stream = new tty.ReadStream(fd);
  const cdp = await page.context().newCDPSession(page);
  let closed = false;
  const inPage = (expression) => cdp.send("Runtime.evaluate", { expression }).catch(() => {});
  const id = JSON.stringify(DEVICE.id);
  stream.on("data", (chunk) => {
    inPage(`window.__fakeSerial.deliver(${id}, [${Array.from(chunk).join(",")}])`);
  });
  const gone = () => {
    if (closed) return;
    closed = true;
    inPage(`window.__fakeSerial.unplug(${id})`);
  };
  stream.on("error", gone);
  stream.on("end", gone);
  cdp.on("Runtime.bindingCalled", ({ name, payload }) => {
    if (name !== "__serialToDevice" || closed) return;
    const [device, bytes] = JSON.parse(payload);
    if (device !== DEVICE.id) return;
    const buffer = Buffer.from(bytes);
    let at = 0;
    while (at < buffer.length) {
      try {
        at += fs.writeSync(fd, buffer, at);
      } catch (error) {
        // EIO: the simulator has unplugged the device; what is left is lost with it.
        if (error.code === "EIO") return gone();
        if (error.code !== "EAGAIN") throw error;
      }
    }
  });
  await cdp.send("Runtime.enable");
  await cdp.send("Runtime.addBinding", { name: "__serialToDevice" });
  return () => {
    closed = true;
    stream.destroy();
    cdp.detach().catch(() => {});
  };
}

export async function ready(page) {
  await page.waitForFunction(() => document.body.dataset.state === "ready");
}

export async function choosePackage(page, file) {
  await page.setInputFiles("#package", file);
}

export async function runEnded(page, limitMs) {
  await page.waitForFunction(() => ["done", "failed"].includes(document.body.dataset.state), null, { timeout: limitMs });
}

// What the page shows once the work has ended.
export async function finished(page) {
  return {
    state: await page.evaluate(() => document.body.dataset.state),
    status: Number(await page.evaluate(() => document.body.dataset.status)),
    outcome: await page.evaluate(() => ({ ...document.body.dataset })),
    console: await page.textContent("#console"),
    log: await page.textContent("#log"),
  };
}

export async function shot(page, name) {
  await page.screenshot({ path: path.join(env.out, `${name}.png`), fullPage: true });
}

// The fake port's record of what the page did, e.g. every "open".
export async function fakeLog(page) {
  return page.evaluate(() => window.__serialLog);
}

// One update on the page against a fresh simulator. start(page) begins the
// run (default: the package, Force, the log detail and a click on Update);
// ended(page) waits for its end (default: the run's outcome).
export async function webRun(browser, baseUrl, { simOptions, packageFile, force = false, verbosity = "0", config = {}, contextOptions, label, start, during, ended }) {
  const real = env.backend === "real";
  const why = real && onlyFake(config);
  if (why) throw new NotReal(why);
  const pageConfig = { devices: [DEVICE], pick: DEVICE.id, ...config };
  const { context, page, outside, errors } = await openPage(browser, baseUrl, pageConfig, contextOptions);
  let unbridge;
  let sim;
  let devices = null;
  if (real) {
    devices = await plugDevices(page, pageConfig);
    sim = await startSim([...simOptions, "--replug-at-restart"], `${label}.web`, devices.onLine);
    // The simulator ends: its pty hangs up (after a removeAmplifier(), say).
    devices.hangUp = () => sim.stop();
    await devices.plugAmplifier(sim.pty);
    unbridge = devices.unplugAll;
  } else {
    sim = await startSim(simOptions, `${label}.web`);
    unbridge = await bridge(page, sim.pty);
  }
  try {
    await page.goto(baseUrl);
    await ready(page);
    const started = Date.now();
    if (start) {
      await start(page);
    } else {
      await choosePackage(page, packageFile);
      await page.waitForFunction(() => document.body.dataset.package === "ok");
      // Force and the log detail sit under the collapsed "Advanced and recovery".
      if (force || verbosity !== "0") await page.click("#advanced > summary");
      if (force) await page.check("#force");
      if (verbosity !== "0") await page.selectOption("#verbosity", verbosity);
      await page.click("#update");
    }
    // A real-backend case may remove the amplifier mid-run (removeAmplifier(), hangUp()).
    if (during) await during(page, devices);
    await (ended ? ended(page) : runEnded(page, 120000));
    const result = await finished(page);
    result.seconds = (Date.now() - started) / 1000;
    console.log(`      page ${label}: ${result.seconds.toFixed(1)} s`);
    result.fakeLog = await fakeLog(page);
    result.page = page;
    result.outside = outside;
    result.errors = errors;
    await unbridge();
    result.transcript = await sim.stop();
    result.close = () => context.close();
    return result;
  } catch (error) {
    await shot(page, `${label}.error`).catch(() => {});
    await unbridge().catch((cleanup) => console.log(`      ${label}: ${cleanup.message}`));
    await sim.stop();
    await context.close();
    throw error;
  }
}

// Whether the page advises running again with Force: only where the
// amplifier may wait in its bootloader.
export async function forceAdvised(page) {
  return page.isVisible("#advice");
}
