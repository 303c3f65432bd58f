// The page's whole update of the largest image (352 rows) on Chromium's own
// Web Serial backend, the simulated amplifier shown as a USB serial device
// (tests/browser/real_serial/), beside, in the same run:
//   - a bare JavaScript loop over the same backend: the page's commands, one
//     write each, awaiting only each reply (read in full, lock-step) and the
//     core's pauses (its 100, 200 and 2000 ms waits), and the port's close,
//     the device's return and its open at the restart;
//   - the native tool against the same simulator.
// Runs of the three are taken in turn; the medians count. Needs root in
// private mount and network namespaces (scripts/test-web starts it under
// unshare, after the browser lane).
//   node bench/web/real_run.mjs --site DIR --bin DIR --out DIR [--runs N] [--browser PATH]
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const browserTests = path.resolve(here, "../../tests/browser");
const require = createRequire(path.join(browserTests, "package.json"));
const { chromium } = require("playwright-core");
const { VENDORS, env, makePackage, runNative, webRun } = await import(path.join(browserTests, "harness.mjs"));
const { freePort, servePage } = await import(path.join(browserTests, "nginx.mjs"));
const { UsbBus, browserEnv } = await import(path.join(browserTests, "real_serial/usb_bus.mjs"));

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
);
env.site = path.resolve(args.site);
env.bin = path.resolve(args.bin);
env.out = path.resolve(args.out);
env.backend = "real";
const RUNS = Number(args.runs || 3);
const IMAGE_BYTES = 352 * 256;
// The core's pauses (a page clear, the clears' settling, the restart): a
// gap in the page's record is the longest of them that fits in it.
const PAUSES_MS = [2000, 200, 100];
const simOptions = ["--product", "Norvik_RX200"];
fs.mkdirSync(env.out, { recursive: true });

env.usb = await UsbBus.start();
const port = await freePort();
const server = await servePage(path.join(env.out, "nginx"), env.site, port);
const baseUrl = `http://127.0.0.1:${port}/`;
await env.usb.policy(new URL(baseUrl).origin, VENDORS);
const browser = await chromium.launch({
  executablePath: args.browser || "/usr/bin/chromium",
  headless: true,
  env: { ...process.env, ...browserEnv(env.out) },
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pkg = makePackage("largest.pkg", "Norvik_RX200", IMAGE_BYTES, 67);

// The page's port calls, recorded once (the record costs time, so the timed
// runs go without), as the bare loop's script: open, close, and each write
// with the reply bytes the page read before its next step, and the pause
// before a step.
function scriptOf(record) {
  const steps = [];
  let last = null;
  for (const entry of record) {
    if (!["open", "close", "write", "read"].includes(entry.op)) continue;
    if (entry.op === "read") {
      const step = steps[steps.length - 1];
      if (step && step.op === "write" && entry.text) step.reply += entry.text.length;
    } else {
      const gap = last === null ? 0 : entry.ms - last;
      const pause = PAUSES_MS.find((ms) => ms <= gap) || 0;
      steps.push({ op: entry.op, pause, text: entry.text || "", reply: 0 });
    }
    last = entry.ms;
  }
  return steps;
}

// In the page: the script over navigator.serial, the time it took in ms.
async function bareLoop(steps) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const known = new Set();
  let port = (await navigator.serial.getPorts())[0];
  known.add(port);
  let wake = null;
  navigator.serial.addEventListener("connect", () => wake && wake());
  const returned = async () => {
    for (let tries = 0; tries < 200; tries++) {
      const fresh = (await navigator.serial.getPorts()).find((p) => !known.has(p) && p.connected !== false);
      if (fresh) {
        known.add(fresh);
        return fresh;
      }
      await new Promise((resolve) => {
        wake = resolve;
        setTimeout(resolve, 50);
      });
    }
    throw new Error("the device did not come back within 10 s");
  };
  let reader;
  let writer;
  let extra = 0; // reply bytes read ahead of their step
  const started = performance.now();
  for (const step of steps) {
    if (step.pause) await sleep(step.pause);
    if (step.op === "open") {
      if (port.connected === false) port = await returned();
      await port.open({ baudRate: 115200 });
      reader = port.readable.getReader();
      writer = port.writable.getWriter();
      extra = 0;
    } else if (step.op === "close") {
      await writer.close().catch(() => {});
      await reader.cancel().catch(() => {});
      reader.releaseLock();
      writer.releaseLock();
      await port.close().catch(() => {});
    } else {
      const bytes = new Uint8Array(step.text.length);
      for (let i = 0; i < bytes.length; i++) bytes[i] = step.text.charCodeAt(i);
      writer.write(bytes).catch(() => {});
      let got = extra;
      while (got < step.reply) {
        const { value, done } = await reader.read();
        if (done) throw new Error("the port's stream ended");
        got += value.length;
      }
      extra = got - step.reply;
    }
  }
  return performance.now() - started;
}

const traced = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "bench-traced", config: { traceWrites: true } });
if (traced.status !== 0) throw new Error(`the traced page run failed: ${traced.console}`);
const steps = scriptOf(traced.fakeLog);
await traced.close();
const writes = steps.filter((step) => step.op === "write");
const replies = writes.filter((step) => step.reply > 0).length;
const pauses = steps.reduce((sum, step) => sum + step.pause, 0);

const page = [];
const bare = [];
const native = [];
for (let run = 0; run < RUNS; run++) {
  const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: `bench-page-${run}` });
  if (web.status !== 0) throw new Error(`page run ${run} failed: ${web.console}`);
  page.push(web.seconds);
  await web.close();
  let loopMs = 0;
  const loop = await webRun(browser, baseUrl, {
    simOptions,
    packageFile: pkg,
    label: `bench-bare-${run}`,
    start: async (p) => {
      loopMs = await p.evaluate(bareLoop, steps);
    },
    ended: async () => {},
  });
  if (!loop.transcript.includes("event finish")) throw new Error(`bare run ${run} did not finish the amplifier`);
  bare.push(loopMs / 1000);
  await loop.close();
  const nat = await runNative(simOptions, pkg, [], `bench-native-${run}`);
  if (nat.status !== 0) throw new Error(`native run ${run} failed: ${nat.console}`);
  native.push(nat.seconds);
}
await browser.close();
await server.stop();
env.usb.stop();

const list = (values) => values.map((v) => v.toFixed(2)).join(", ");
const [p, b, n] = [median(page), median(bare), median(native)];
const lines = [
  `whole update of a ${IMAGE_BYTES}-byte image on Chromium's own Web Serial backend: ${writes.length} writes, ${replies} awaited replies, ${(pauses / 1000).toFixed(1)} s of pauses`,
  `page:             ${p.toFixed(2)} s (median of ${RUNS}: ${list(page)})`,
  `bare JS loop:     ${b.toFixed(2)} s (median of ${RUNS}: ${list(bare)})`,
  `native tool:      ${n.toFixed(2)} s (median of ${RUNS}: ${list(native)}), same simulator on a pty`,
  `page / bare loop: ${(p / b).toFixed(3)} (goal 1.05); ${(((p - b) * 1e6) / replies).toFixed(0)} µs added per awaited reply`,
  `page / native:    ${(p / n).toFixed(2)}; bare loop: ${((((b - pauses / 1000) * 1e6) / replies)).toFixed(0)} µs per awaited reply, pauses left out`,
];
console.log(lines.join("\n"));
fs.writeFileSync(path.join(env.out, "RESULTS.txt"), lines.join("\n") + "\n");
