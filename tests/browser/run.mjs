// The web page in Debian's Chromium (headless, through playwright-core),
// served from http://127.0.0.1, updating the simulated amplifier
// (programmer-sim serve on a pseudo-terminal) through a test-only
// navigator.serial (fake_serial.js). Each case checks the page's text and the
// simulator's transcript; where the native tool can run the same case
// (programmer-demo on the same simulator options and package), the page's
// console text and the transcript must equal the native ones.
//
//   node run.mjs --site DIR --bin DIR --out DIR [--browser PATH] [--only NAME]
import { chromium } from "playwright-core";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import tty from "node:tty";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
);
const site = path.resolve(args.site);
const bin = path.resolve(args.bin);
const out = path.resolve(args.out);
const browserPath = args.browser || "/usr/bin/chromium";
fs.mkdirSync(out, { recursive: true });

const VENDOR_ID = 0x04d8;
const PRODUCT_ID = 0xecff;
const DEVICE = { id: "amp", usbVendorId: VENDOR_ID, usbProductId: PRODUCT_ID };

// ---------------------------------------------------------------- helpers

function fail(message) {
  throw new Error(message);
}

function expectEqual(actual, expected, what) {
  if (actual !== expected) fail(`${what}:\n--- expected\n${expected}\n--- actual\n${actual}`);
}

function expectTrue(condition, what) {
  if (!condition) fail(what);
}

const MIME = { ".html": "text/html", ".svg": "image/svg+xml", ".js": "text/javascript", ".wasm": "application/wasm", ".css": "text/css" };

function serve(root) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(root, name === "/" ? "index.html" : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": MIME[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The simulated amplifier on a pseudo-terminal; its transcript on stop.
async function startSim(options, label) {
  const transcript = path.join(out, `${label}.transcript.txt`);
  fs.rmSync(transcript, { force: true });
  const child = spawn(path.join(bin, "programmer-sim"), ["serve", ...options, "--transcript", transcript], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const pty = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("the simulator printed no pty line within 10 s")), 10000);
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /^pty: (\S+)$/m.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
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

function makePackage(name, product, imageBytes, seed) {
  const image = Buffer.alloc(imageBytes);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < image.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    image[i] = x & 0xff;
  }
  const imageFile = path.join(out, `${name}.bin`);
  fs.writeFileSync(imageFile, image);
  const file = path.join(out, name);
  const made = spawnSync(
    path.join(bin, "programmer-sim"),
    ["make-package", "--out", file, "--image", imageFile, "--product", product, "--version", "1.4.0"],
    { encoding: "utf8" },
  );
  if (made.status !== 0) fail(`make-package failed: ${made.stderr}`);
  return file;
}

// The native tool on the same simulator: its console text and the transcript.
async function runNative(simOptions, packageFile, flags, label) {
  const sim = await startSim(simOptions, `${label}.native`);
  const started = Date.now();
  const run = spawnSync(path.join(bin, "programmer-demo"), [sim.pty, ...flags, packageFile], {
    encoding: "utf8",
    timeout: 120000,
  });
  const seconds = (Date.now() - started) / 1000;
  const transcript = await sim.stop();
  console.log(`      native ${label}: ${seconds.toFixed(1)} s`);
  return { console: run.stdout, status: run.status, transcript };
}

// The port's name differs by platform (a pty path, a Web Serial port): the rest must match.
function sameExceptPortName(text) {
  return text.replace(/^( {3}- Connected to: ).*$/m, "$1<port>");
}

// The page's run against the native tool's on the same case: the exit status
// (as a POSIX parent sees it), the console lines and every command the
// simulated amplifier received.
function expectSameAsNative(web, native, label) {
  expectEqual(web.status & 0xff, native.status, `${label}: status, page against native`);
  expectEqual(sameExceptPortName(web.console), sameExceptPortName(native.console), `${label}: console lines, page against native`);
  expectEqual(web.transcript, native.transcript, `${label}: transcript (every command), page against native`);
}

// ---------------------------------------------------------------- the page

async function openPage(browser, baseUrl, config) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
  const page = await context.newPage();
  const outside = [];
  page.on("request", (request) => {
    if (!request.url().startsWith(baseUrl)) outside.push(request.url());
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  await page.addInitScript((cfg) => {
    window.__fakeSerialConfig = cfg;
  }, config);
  await page.addInitScript({ path: path.join(here, "fake_serial.js") });
  return { context, page, outside, errors };
}

// Relays one device's bytes between the page's fake port and the pty.
async function bridge(page, pty) {
  const fd = fs.openSync(pty, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
  const stream = new tty.ReadStream(fd);
  let closed = false;
  let delivering = Promise.resolve();
  stream.on("data", (chunk) => {
    const bytes = Array.from(chunk);
    delivering = delivering.then(() => page.evaluate(([id, b]) => window.__fakeSerial.deliver(id, b), [DEVICE.id, bytes]).catch(() => {}));
  });
  const gone = () => {
    if (closed) return;
    closed = true;
    delivering = delivering.then(() => page.evaluate((id) => window.__fakeSerial.unplug(id), DEVICE.id).catch(() => {}));
  };
  stream.on("error", gone);
  stream.on("end", gone);
  await page.exposeBinding("__serialToDevice", (_source, _id, bytes) => {
    if (closed) throw new Error("The device has been lost.");
    const buffer = Buffer.from(bytes);
    let at = 0;
    while (at < buffer.length) {
      try {
        at += fs.writeSync(fd, buffer, at);
      } catch (error) {
        if (error.code !== "EAGAIN") throw error;
      }
    }
  });
  return () => {
    closed = true;
    stream.destroy();
  };
}

async function choosePackage(page, file) {
  await page.setInputFiles("#package", file);
}

async function finished(page, limitMs) {
  await page.waitForFunction(() => ["done", "failed"].includes(document.body.dataset.state), null, { timeout: limitMs });
  return {
    state: await page.evaluate(() => document.body.dataset.state),
    status: Number(await page.evaluate(() => document.body.dataset.status)),
    console: await page.textContent("[role=status]"),
    log: await page.textContent("[role=log]"),
  };
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
}

// One update on the page against a fresh simulator.
async function webRun(browser, baseUrl, { simOptions, packageFile, force = false, verbosity = "0", config = {}, label, during }) {
  const sim = await startSim(simOptions, `${label}.web`);
  const { context, page, outside, errors } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id, ...config });
  const unbridge = await bridge(page, sim.pty);
  try {
    await page.goto(baseUrl);
    await page.waitForFunction(() => document.body.dataset.state === "ready");
    await choosePackage(page, packageFile);
    if (force) await page.check("#force");
    await page.selectOption("#verbosity", verbosity);
    const started = Date.now();
    await page.click("#update");
    if (during) await during(page);
    const result = await finished(page, 120000);
    result.seconds = (Date.now() - started) / 1000;
    console.log(`      page ${label}: ${result.seconds.toFixed(1)} s`);
    result.fakeLog = await page.evaluate(() => window.__fakeSerial.log);
    result.page = page;
    result.outside = outside;
    result.errors = errors;
    unbridge();
    result.transcript = await sim.stop();
    result.close = () => context.close();
    return result;
  } catch (error) {
    await shot(page, `${label}.error`).catch(() => {});
    unbridge();
    await sim.stop();
    await context.close();
    throw error;
  }
}

// ---------------------------------------------------------------- cases

const cases = [];
const test = (name, body) => cases.push({ name, body });

test("whole update equals the native tool", async (browser, baseUrl) => {
  const pkg = makePackage("rx200.pkg", "Norvik_RX200", 8192, 7);
  const simOptions = ["--product", "Norvik_RX200"];
  const native = await runNative(simOptions, pkg, ["-v"], "whole");
  const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, verbosity: "1", label: "whole" });
  expectEqual(native.status, 0, "native status");
  expectEqual(web.status, 0, "page status");
  expectSameAsNative(web, native, "whole update");
  expectTrue(web.console.startsWith("Connecting...\n   - Connected to: USB 04D8:ECFF\nProgramming."), "the connected line names the port");
  expectTrue(web.console.endsWith("\nSUCCESS!\n"), "SUCCESS! at the end");
  expectTrue(web.transcript.includes("event finish"), "the simulator finished");
  const progress = await web.page.evaluate(() => [document.getElementById("progress").value, document.getElementById("progress").max]);
  expectEqual(JSON.stringify(progress), JSON.stringify([32, 32]), "progress bar over the 32 rows");
  expectTrue(/level=info msg="Read Mcu Firmware Package"/.test(web.log), "the verbose log lines in the log region");
  expectEqual(web.outside.length, 0, `requests to other origins: ${web.outside.join(", ")}`);
  expectEqual(web.errors.length, 0, `page errors: ${web.errors.join("; ")}`);
  const opens = web.fakeLog.filter((entry) => entry.op === "open");
  expectEqual(JSON.stringify(opens[0].options), JSON.stringify({ baudRate: 115200, dataBits: 8, parity: "none", stopBits: 1, flowControl: "none" }), "line settings");
  expectTrue(await web.page.isEnabled("#update"), "Update enabled again after the run");
  await shot(web.page, "1-success");
  await web.close();
});

test("wrong product is refused, and updated with Force", async (browser, baseUrl) => {
  const pkg = makePackage("rx400.pkg", "Norvik_RX400", 4096, 11);
  const simOptions = ["--product", "Norvik_RX200"];
  const native = await runNative(simOptions, pkg, [], "wrong");
  const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "wrong" });
  expectSameAsNative(web, native, "wrong product");
  expectEqual(web.status, -1, "refused");
  expectTrue(web.console.includes("FAILED! "), "FAILED! with the reason");
  expectTrue(!web.transcript.includes("W0"), "nothing written");
  await shot(web.page, "2-wrong-product");
  await web.close();

  const nativeForced = await runNative(simOptions, pkg, ["-force"], "forced");
  const forced = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, force: true, label: "forced" });
  expectEqual(forced.status, 0, "forced status");
  expectSameAsNative(forced, nativeForced, "forced");
  await forced.close();
});

test("a broken package", async (browser, baseUrl) => {
  const good = fs.readFileSync(makePackage("whole.pkg", "Norvik_RX200", 4096, 3));
  const cases = [
    ["not-gzip.pkg", Buffer.from("this is not a firmware package\n")],
    ["cut.pkg", good.subarray(0, Math.floor(good.length / 2))],
  ];
  for (const [name, bytes] of cases) {
    const pkg = path.join(out, name);
    fs.writeFileSync(pkg, bytes);
    const simOptions = ["--product", "Norvik_RX200"];
    const native = await runNative(simOptions, pkg, [], name);
    const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: name });
    expectSameAsNative(web, native, name);
    expectTrue(web.status !== 0, `${name}: not a success`);
    expectTrue(!web.console.includes("SUCCESS!"), `${name}: never SUCCESS`);
    if (name === "not-gzip.pkg") {
      expectTrue(/level=fatal /.test(web.log), "the fatal log line on the page");
      expectTrue(await web.page.isVisible("#not-a-package"), "the page says that nothing was written");
      expectTrue(!(await web.page.isVisible("#advice")), "no advice about the bootloader");
      await shot(web.page, "3-broken-package");
    }
    await web.close();
  }
});

test("a silent device", async (browser, baseUrl) => {
  const pkg = makePackage("silent.pkg", "Norvik_RX200", 4096, 5);
  const simOptions = ["--product", "Norvik_RX200", "--silent"];
  const native = await runNative(simOptions, pkg, [], "silent");
  const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "silent" });
  expectEqual(web.status, -1, "status");
  expectSameAsNative(web, native, "silent device");
  expectEqual(web.console, "Connecting...\nFAILED! No targets detected", "no target");
  expectTrue(web.seconds < 15, `ended within the reply bound (${web.seconds} s)`);
  await shot(web.page, "4-silent-device");
  await web.close();
});

test("an unplug mid-run", async (browser, baseUrl) => {
  const pkg = makePackage("unplug.pkg", "Norvik_RX200", 8192, 9);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--unplug-after", "400"],
    packageFile: pkg,
    label: "unplug",
  });
  expectEqual(web.status, -1, "status");
  expectTrue(/\nFAILED! .+\n$/.test(web.console), `FAILED! with the reason: ${JSON.stringify(web.console)}`);
  expectTrue(!web.console.includes("SUCCESS!"), "never SUCCESS");
  expectTrue(web.seconds < 20, `ended within the tool's bounds (${web.seconds} s)`);
  expectTrue(web.transcript.includes("event unplug"), "the simulator was unplugged");
  expectTrue(await web.page.isVisible("#advice"), "the advice after a failed run");
  await shot(web.page, "5-unplug");
  await web.close();
});

test("reconnect: the port is found again among the granted ports", async (browser, baseUrl) => {
  const pkg = makePackage("again.pkg", "Norvik_RX200", 4096, 13);
  const simOptions = ["--product", "Norvik_RX200"];
  const native = await runNative(simOptions, pkg, [], "again");
  const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "again", config: { reenumerate: "granted" } });
  expectEqual(web.status, 0, "status");
  expectSameAsNative(web, native, "found again");
  expectTrue(web.fakeLog.some((entry) => entry.op === "reenumerate"), "the device came back as a new port");
  expectEqual(web.fakeLog.filter((entry) => entry.op === "request").length, 1, "one port request: no second click");
  expectTrue(!(await web.page.isVisible("#reconnect")), "no Reconnect button");
  await web.close();
});

test("reconnect: the second click", async (browser, baseUrl) => {
  const pkg = makePackage("click.pkg", "Norvik_RX200", 4096, 17);
  const simOptions = ["--product", "Norvik_RX200"];
  const native = await runNative(simOptions, pkg, [], "click");
  const web = await webRun(browser, baseUrl, {
    simOptions,
    packageFile: pkg,
    label: "click",
    config: { reenumerate: "ungranted" },
    during: async (page) => {
      await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
      expectTrue(await page.isVisible("#reconnect-why"), "the page says why a second click is needed");
      await shot(page, "6-reconnect-button");
      await page.click("#reconnect");
    },
  });
  expectEqual(web.status, 0, "status");
  expectSameAsNative(web, native, "second click");
  const requests = web.fakeLog.filter((entry) => entry.op === "request");
  expectEqual(requests.length, 2, "two port requests");
  expectTrue(requests.every((entry) => entry.activation), "each request on a click");
  expectTrue(!(await web.page.isVisible("#reconnect")), "the Reconnect button gone after the click");
  await web.close();
});

test("reconnect: the chooser is cancelled after the restart", async (browser, baseUrl) => {
  const pkg = makePackage("cancel.pkg", "Norvik_RX200", 4096, 19);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    packageFile: pkg,
    label: "cancel",
    config: { reenumerate: "ungranted" },
    during: async (page) => {
      await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
      await page.evaluate(() => {
        window.__fakeSerialConfig.pick = null;
      });
      await page.click("#reconnect");
    },
  });
  expectEqual(web.status, -1, "status");
  expectTrue(web.console.endsWith("\nFAILED! Serial port not found\n"), `the native tool's failure: ${JSON.stringify(web.console)}`);
  expectTrue(await web.page.isVisible("#advice"), "the advice to run again with Force");
  expectTrue(web.transcript.includes("event restart"), "the amplifier restarted into its bootloader");
  await shot(web.page, "7-reconnect-cancelled");
  await web.close();
});

test("no port chosen", async (browser, baseUrl) => {
  const pkg = makePackage("none.pkg", "Norvik_RX200", 4096, 23);
  const { context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: null });
  await page.goto(baseUrl);
  await page.waitForFunction(() => document.body.dataset.state === "ready");
  await choosePackage(page, pkg);
  await page.click("#update");
  await page.waitForSelector("#no-port", { state: "visible" });
  const help = await page.textContent("#no-port");
  expectTrue(/cable/.test(help) && /other program/.test(help) && /udev rule/.test(help) && /dialout/.test(help), "the help names cables, other programs, the udev rule and dialout");
  expectEqual(await page.textContent("[role=status]"), "", "no run started");
  await shot(page, "8-no-port");
  await context.close();
});

test("a browser without Web Serial", async (browser, baseUrl) => {
  const { context, page } = await openPage(browser, baseUrl, { noWebSerial: true });
  await page.goto(baseUrl);
  await page.waitForFunction(() => document.body.dataset.state === "ready");
  expectTrue(await page.isVisible("#unsupported"), "the page says so");
  const text = await page.textContent("#unsupported");
  expectTrue(/Chrome/.test(text) && /Edge/.test(text) && /download/.test(text), "names the browsers that work and the tool");
  await choosePackage(page, makePackage("nows.pkg", "Norvik_RX200", 4096, 29));
  expectTrue(await page.isDisabled("#update"), "Update stays disabled");
  const version = await page.textContent("#version");
  expectTrue(/^\d+\.\d+\.\d+/.test(version), `the tool's version is shown: ${version}`);
  await shot(page, "9-no-web-serial");
  await context.close();
});

// ---------------------------------------------------------------- main

const server = await serve(site);
const baseUrl = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: browserPath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
let failed = 0;
const chosen = cases.filter(({ name }) => !args.only || name.includes(args.only));
for (const { name, body } of chosen) {
  const started = Date.now();
  try {
    await body(browser, baseUrl);
    console.log(`PASS  ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed++;
    console.log(`FAIL  ${name}\n${error.stack || error}`);
  }
}
await browser.close();
server.close();
console.log(failed === 0 ? `all ${chosen.length} browser cases passed` : `${failed} of ${chosen.length} browser cases failed`);
process.exit(failed === 0 ? 0 : 1);
