// Where the page's time goes in a whole update of the largest image on
// Chromium's own Web Serial backend (as real_run.mjs runs it), beside the
// bare loop over the same backend, in runs of their own:
//   - plain runs (RUNS of each, in turn): each process's CPU time per
//     awaited reply from /proc (Chromium's browser process, its renderers and
//     their main threads, its other processes, the simulator), and the
//     page's layouts and style recalculations (Chromium's Performance domain);
//   - a CPU profile of the page's main thread (V8's sampling profiler): its
//     shares by kind and by function;
//   - counts per awaited reply: the relay's calls, the timers set, the stream
//     reads and writes, the promise reactions added with then() (an await
//     adds its own, not counted) and the changes to the document.
// The profiler and the counting wrappers cost time, and the CPU times and
// shares are what stays meaningful on a loaded machine: no time here is a
// figure to compare with real_run.mjs. Needs root in private mount and
// network namespaces, as real_run.mjs.
//   node bench/web/real_profile.mjs --site DIR --bin DIR --out DIR [--browser PATH] [--interval US] [--runs N] [--cpu-only 1]
import fs from "node:fs";
import path from "node:path";

import { bareRun, commandLine, cpuNow, cpuSpent, pageRun, recordScript, startBench } from "./real_bench.mjs";

const args = commandLine();
const INTERVAL_US = Number(args.interval || 100);
const RUNS = Number(args.runs || 1);
const { browser, baseUrl, pkg, stop } = await startBench(args);
const script = await recordScript(browser, baseUrl, pkg);
const replies = script.replies;

// In the page: wraps the relay's and the streams' calls with counters.
async function installCounters() {
  const counts = {};
  const count = (name) => (counts[name] = (counts[name] || 0) + 1);
  window.__counts = counts;
  const { SerialRelay } = await import(new URL("relays.js", location.href).href);
  for (const name of ["read", "readNow", "writeNow", "write", "drain", "startRead"]) {
    const original = SerialRelay.prototype[name];
    SerialRelay.prototype[name] = function (...callArgs) {
      count(`relay.${name}`);
      const result = original.apply(this, callArgs);
      if (name === "readNow" && result === null) count("relay.readNow empty");
      return result;
    };
  }
  const setTimer = window.setTimeout;
  window.setTimeout = function (...callArgs) {
    count("setTimeout");
    return setTimer.apply(this, callArgs);
  };
  const clearTimer = window.clearTimeout;
  window.clearTimeout = function (...callArgs) {
    count("clearTimeout");
    return clearTimer.apply(this, callArgs);
  };
  const read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = function () {
    count("stream read");
    return read.call(this).then((result) => {
      count(result.value && result.value.length ? "stream read with bytes" : "stream read without bytes");
      counts["stream bytes"] = (counts["stream bytes"] || 0) + (result.value ? result.value.length : 0);
      return result;
    });
  };
  const write = WritableStreamDefaultWriter.prototype.write;
  WritableStreamDefaultWriter.prototype.write = function (chunk) {
    count("stream write");
    return write.call(this, chunk);
  };
  // The page's changes to its document (each may cost a frame: style,
  // layout, paint and compositing).
  new MutationObserver((records) => {
    for (const record of records) count(`document ${record.type}`);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const then = Promise.prototype.then;
  let promiseThens = 0;
  Promise.prototype.then = function (...callArgs) {
    promiseThens++;
    return then.apply(this, callArgs);
  };
  window.__promiseThens = () => promiseThens;
}

// Runs run(start, ended) with V8's profiler on the page's main thread from
// start to ended; returns the profile.
async function profiled(run) {
  let cdp;
  let profile;
  await run(
    async (page) => {
      cdp = await page.context().newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: INTERVAL_US });
      await cdp.send("Profiler.start");
    },
    async () => {
      ({ profile } = await cdp.send("Profiler.stop"));
      await cdp.detach();
    },
  );
  return profile;
}

// CPU time of plain runs (no profiler, no counters), page and bare loop in
// turn; the sums of RUNS runs.
const cpu = { page: {}, bare: {} };
const addCpu = (into, spent) => {
  for (const [kind, value] of Object.entries(spent)) into[kind] = (into[kind] || 0) + value;
};
// The page's own metrics (Chromium's Performance domain): its layouts, style
// recalculations, and the time in tasks and scripts.
const METRICS = ["LayoutCount", "RecalcStyleCount", "LayoutDuration", "RecalcStyleDuration", "ScriptDuration", "TaskDuration"];
async function metrics(cdp) {
  const { metrics: all } = await cdp.send("Performance.getMetrics");
  return Object.fromEntries(all.filter((m) => METRICS.includes(m.name)).map((m) => [m.name, m.value]));
}
const cpuAround = (into) => {
  let before;
  let cdp;
  let seen;
  return {
    start: async (page) => {
      cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      seen = await metrics(cdp);
      before = cpuNow();
    },
    ended: async () => {
      const spent = cpuSpent(before, cpuNow());
      const now = await metrics(cdp);
      for (const name of METRICS) spent[name] = (now[name] - seen[name]) * (name.endsWith("Duration") ? 1000 : 1);
      await cdp.detach();
      addCpu(into, spent);
    },
  };
};
const wall = { page: 0, bare: 0 };
for (let run = 0; run < RUNS; run++) {
  const web = await pageRun(browser, baseUrl, pkg, `cpu-page-${run}`, cpuAround(cpu.page));
  wall.page += web.updateSeconds;
  await web.close();
  wall.bare += await bareRun(browser, baseUrl, pkg, script, `cpu-bare-${run}`, cpuAround(cpu.bare));
}
const cpuLines = [];
const usPerReply = (ms) => ((ms * 1000) / (replies * RUNS)).toFixed(1).padStart(7);
cpuLines.push(`CPU time in µs per awaited reply, plain runs (${RUNS} each; wall time on this machine now: page ${(wall.page / RUNS).toFixed(2)} s, bare loop ${(wall.bare / RUNS).toFixed(2)} s, Update to the result): page, bare loop, page - bare`);
for (const kind of Object.keys(cpu.page)) {
  if (kind === "renderer main runs" || kind.endsWith("Count")) continue;
  cpuLines.push(`  ${kind.padEnd(28)} ${usPerReply(cpu.page[kind])} ${usPerReply(cpu.bare[kind])} ${usPerReply(cpu.page[kind] - cpu.bare[kind])}`);
}
cpuLines.push(`  layouts ${cpu.page.LayoutCount / RUNS} and style recalculations ${cpu.page.RecalcStyleCount / RUNS} per run: page; bare loop ${cpu.bare.LayoutCount / RUNS}, ${cpu.bare.RecalcStyleCount / RUNS}`);
cpuLines.push(`  renderer main thread's runs per awaited reply: page ${(cpu.page["renderer main runs"] / (replies * RUNS)).toFixed(2)}, bare loop ${(cpu.bare["renderer main runs"] / (replies * RUNS)).toFixed(2)}`);
console.log(cpuLines.join("\n"));
if (args["cpu-only"]) {
  await stop();
  process.exit(0);
}

const pageProfile = await profiled(async (start, ended) => {
  const run = await pageRun(browser, baseUrl, pkg, "profile-page", { start, ended });
  await run.close();
});
const bareProfile = await profiled((start, ended) => bareRun(browser, baseUrl, pkg, script, "profile-bare", { start, ended }));
let pageCounts;
const counted = await pageRun(browser, baseUrl, pkg, "counts-page", {
  start: (page) => page.evaluate(installCounters),
  ended: async (page) => {
    pageCounts = await page.evaluate(() => ({ ...window.__counts, "Promise.then": window.__promiseThens() }));
  },
});
await counted.close();
let bareCounts;
await bareRun(browser, baseUrl, pkg, script, "counts-bare", {
  start: (page) => page.evaluate(installCounters),
  ended: async (page) => {
    bareCounts = await page.evaluate(() => ({ ...window.__counts, "Promise.then": window.__promiseThens() }));
  },
});
await stop();
const out = path.resolve(args.out);
fs.writeFileSync(path.join(out, "page.cpuprofile"), JSON.stringify(pageProfile));
fs.writeFileSync(path.join(out, "bare.cpuprofile"), JSON.stringify(bareProfile));

// Self time per function and per kind: the core (WebAssembly), the page's
// JavaScript by file, the browser's own work on the thread ((program), the
// garbage collector, built-in functions) and (idle), waiting for the device.
function selfTimes(profile) {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const functions = new Map();
  const kinds = new Map();
  const add = (map, key, us) => map.set(key, (map.get(key) || 0) + us);
  const kindOf = (frame) => {
    if (frame.url.startsWith("wasm://") || frame.url.endsWith(".wasm")) return "core (wasm)";
    if (!frame.url) return frame.functionName.startsWith("(") ? frame.functionName : "built-in and bench";
    return path.basename(new URL(frame.url, baseUrl).pathname) || frame.url;
  };
  for (let i = 0; i + 1 < profile.samples.length; i++) {
    const frame = byId.get(profile.samples[i]).callFrame;
    const us = Math.max(profile.timeDeltas[i + 1], 0);
    const kind = kindOf(frame);
    add(kinds, kind, us);
    add(functions, `${frame.functionName || "(anonymous)"} ${kind}:${frame.lineNumber + 1}`, us);
  }
  const total = [...kinds.values()].reduce((a, b) => a + b, 0);
  return { functions, kinds, total, busy: total - (kinds.get("(idle)") || 0) };
}

const perReply = (us) => (us / replies).toFixed(1).padStart(7);
const lines = [`${script.writes} writes, ${replies} awaited replies`, ...cpuLines, `profiles sampled every ${INTERVAL_US} µs; self time in µs per awaited reply`];
const times = { page: selfTimes(pageProfile), bare: selfTimes(bareProfile) };
for (const [name, time] of Object.entries(times)) {
  lines.push(`${name}: ${(time.total / 1e6).toFixed(2)} s profiled, busy (not idle) ${(time.busy / 1e6).toFixed(2)} s = ${perReply(time.busy)} µs per reply`);
  for (const [kind, us] of [...time.kinds].sort((a, b) => b[1] - a[1]).slice(0, 12)) {
    lines.push(`  ${kind.padEnd(28)} ${perReply(us)} ${((100 * us) / time.total).toFixed(1).padStart(5)} %`);
  }
  lines.push("  by function:");
  for (const [key, us] of [...time.functions].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
    lines.push(`    ${key.slice(0, 64).padEnd(64)} ${perReply(us)}`);
  }
}
lines.push(`counts per awaited reply: page, bare loop`);
for (const name of [...new Set([...Object.keys(pageCounts), ...Object.keys(bareCounts)])].sort()) {
  lines.push(`  ${name.padEnd(28)} ${((pageCounts[name] || 0) / replies).toFixed(2).padStart(7)} ${((bareCounts[name] || 0) / replies).toFixed(2).padStart(7)}`);
}
console.log(lines.join("\n"));
fs.writeFileSync(path.join(out, "PROFILE.txt"), lines.join("\n") + "\n");
