// What the benchmarks of the page on Chromium's own Web Serial backend share
// (real_run.mjs, real_profile.mjs): the browser, the page's server and the
// simulated amplifier's USB bus, the largest package, and the bare
// JavaScript loop that the page is measured against.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const browserTests = path.resolve(here, "../../tests/browser");
const require = createRequire(path.join(browserTests, "package.json"));
const { chromium } = require("playwright-core");
export const harness = await import(path.join(browserTests, "harness.mjs"));
const { freePort, servePage } = await import(path.join(browserTests, "nginx.mjs"));
const { UsbBus, browserEnv } = await import(path.join(browserTests, "real_serial/usb_bus.mjs"));
const { VENDORS, env, makePackage } = harness;

export const IMAGE_BYTES = 352 * 256;
export const simOptions = ["--product", "Norvik_RX200"];
// The core's pauses (a page clear, the clears' settling, the restart): a
// gap in the page's record is the longest of them that fits in it.
const PAUSES_MS = [2000, 200, 100];

// The command line's --name value pairs.
export function commandLine() {
  return Object.fromEntries(
    process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
  );
}

// The devices, the page's server and the browser, for --site, --bin, --out
// and --browser; stop() ends them. pkg is the largest package.
export async function startBench(args) {
  env.site = path.resolve(args.site);
  env.bin = path.resolve(args.bin);
  env.out = path.resolve(args.out);
  env.backend = "real";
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
  const pkg = makePackage("largest.pkg", "Norvik_RX200", IMAGE_BYTES, 67);
  const stop = async () => {
    await browser.close();
    await server.stop();
    env.usb.stop();
  };
  return { browser, baseUrl, pkg, stop };
}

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

// The bare loop's script, from a traced page run of the largest update, and
// its writes, awaited replies and pauses (ms).
export async function recordScript(browser, baseUrl, pkg) {
  const traced = await harness.webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "bench-traced", config: { traceWrites: true } });
  if (traced.status !== 0) throw new Error(`the traced page run failed: ${traced.console}`);
  const steps = scriptOf(traced.fakeLog);
  await traced.close();
  const writes = steps.filter((step) => step.op === "write");
  return {
    steps,
    writes: writes.length,
    replies: writes.filter((step) => step.reply > 0).length,
    pausesMs: steps.reduce((sum, step) => sum + step.pause, 0),
  };
}

// In the page: the script over navigator.serial, the time it took in ms.
export async function bareLoop(steps) {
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

// How long a whole update may take before the benchmark gives up.
const RUN_LIMIT_MS = 120000;

// The promise's value, or a failure when it takes longer than ms.
async function withinMs(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not end within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// In the page: from the click on Update to the run's end (the result
// shown), in ms, once the run ended; installed before the click.
function timeTheUpdate() {
  window.__updateMs = new Promise((resolve) => {
    let clicked = null;
    document.addEventListener("click", (event) => {
      if (clicked === null && event.target.closest("#update")) clicked = performance.now();
    }, true);
    new MutationObserver(() => {
      if (clicked !== null && ["done", "failed"].includes(document.body.dataset.state)) resolve(performance.now() - clicked);
    }).observe(document.body, { attributes: true, attributeFilter: ["data-state"] });
  });
}

// The page's whole update (label names its files); start(page), when
// given, runs just before the click on Update and ended(page) just after
// the run ended. Returns the run's result (webRun): its seconds from the
// package's choice to the result seen by the harness, and updateSeconds
// from the click on Update to the result shown, timed in the page.
export async function pageRun(browser, baseUrl, pkg, label, { start, ended } = {}) {
  const { choosePackage } = harness;
  let updateMs = 0;
  const run = await harness.webRun(browser, baseUrl, {
    simOptions,
    packageFile: pkg,
    label,
    start: async (page) => {
      await choosePackage(page, pkg);
      await page.waitForFunction(() => document.body.dataset.package === "ok");
      await page.evaluate(timeTheUpdate);
      if (start) await start(page);
      await page.click("#update");
    },
    // The page's own promise tells the end: the harness's runEnded() polls
    // on every animation frame, which makes the page draw 60 frames a second
    // that the page alone would not, and their cost would count as the page's.
    ended: async (page) => {
      updateMs = await withinMs(page.evaluate(() => window.__updateMs), RUN_LIMIT_MS, `page run ${label}`);
      if (ended) await ended(page);
    },
  });
  if (run.status !== 0) throw new Error(`page run ${label} failed: ${run.console}`);
  run.updateSeconds = updateMs / 1000;
  return run;
}

// The bare loop over a fresh simulator; start(page) and ended(page) around
// it. Returns the loop's seconds.
export async function bareRun(browser, baseUrl, pkg, script, label, { start, ended } = {}) {
  let loopMs = 0;
  const loop = await harness.webRun(browser, baseUrl, {
    simOptions,
    packageFile: pkg,
    label,
    start: async (page) => {
      if (start) await start(page);
      loopMs = await page.evaluate(bareLoop, script.steps);
      if (ended) await ended(page);
    },
    ended: async () => {},
  });
  if (!loop.transcript.includes("event finish")) throw new Error(`bare run ${label} did not finish the amplifier`);
  await loop.close();
  return loopMs / 1000;
}

// The CPU time so far of the processes that take part in a run, in ms, by
// kind: Chromium's browser process (its device service reads and writes the
// pty), its renderers (the page and the core), its other processes, and the
// simulated amplifier; besides, the renderers' main threads (the page's
// JavaScript and the core) with the time they waited to run and how often
// they ran. Read from /proc; a difference of two is what a run cost, and
// stays meaningful on a loaded machine, where its wall time does not.
export function cpuNow() {
  const tick = 1000 / 100; // ms per clock tick (USER_HZ)
  const total = { browser: 0, renderer: 0, "other chromium": 0, simulator: 0, "renderer main runs": 0, "renderer main wait": 0 };
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let cmdline;
    let stat;
    try {
      // Chromium rewrites its children's command lines into one text.
      cmdline = fs.readFileSync(`/proc/${name}/cmdline`, "utf8").split(/[\0 ]/);
      stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const ms = (Number(fields[11]) + Number(fields[12])) * tick; // utime, stime
    const program = path.basename(cmdline[0] || "");
    let kind = null;
    if (program === "programmer-sim") kind = "simulator";
    else if (/chrom/.test(program)) {
      const type = cmdline.find((word) => word.startsWith("--type="));
      kind = !type ? "browser" : type === "--type=renderer" ? "renderer" : "other chromium";
    }
    if (!kind) continue;
    total[kind] += ms;
    if (kind === "renderer") {
      try {
        const [runNs, waitNs, runs] = fs.readFileSync(`/proc/${name}/task/${name}/schedstat`, "utf8").trim().split(" ").map(Number);
        total["renderer main"] = (total["renderer main"] || 0) + runNs / 1e6;
        total["renderer main wait"] += waitNs / 1e6;
        total["renderer main runs"] += runs;
      } catch {
        // ended meanwhile
      }
    }
  }
  return total;
}

// What ran between two cpuNow() readings.
export function cpuSpent(before, after) {
  return Object.fromEntries(Object.keys(after).map((kind) => [kind, after[kind] - (before[kind] || 0)]));
}
